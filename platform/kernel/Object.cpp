/*
 * Counts references on kernel objects atomically and deletes the object when the last reference
 * goes.
 */
#include "platform/kernel/Object.h"

#include "platform/kernel/Irql.h"

namespace kernel {

void ObReferenceObject(Object* object)
{
    object->mReferences.fetch_add(1, std::memory_order_relaxed);
}

void ObDereferenceObject(Object* object)
{
    const int32_t before = object->mReferences.fetch_sub(1, std::memory_order_acq_rel);
    // before is the count as it was before this drop. Zero or less means no reference was held, so
    // the drop is undone.
    if (before <= 0) {
        object->mReferences.fetch_add(1, std::memory_order_relaxed);
        VerifierFailure("ObDereferenceObject on an object with no reference left");
        return;
    }
    if (before == 1) {
        delete object;
    }
}

} // namespace kernel
