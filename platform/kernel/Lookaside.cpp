/*
 * Implements lookaside lists as a mutex-guarded stack of freed blocks in front of an allocator.
 * Take pops the most recently kept block or falls back to the custom allocate routine, else the
 * kernel pool; Give pushes a block back until the depth is reached and frees the rest; Delete
 * frees every kept block. Initialize must run before Take. The paged entry points assert the
 * caller is below DISPATCH_LEVEL; the nonpaged ones make no IRQL check.
 */
#include "platform/kernel/Lookaside.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

namespace kernel {

size_t LookasideList::KeptBlocks() const
{
    std::lock_guard guard(mLock);
    return mKept.size();
}

void LookasideList::Initialize(Kernel& kernel, PoolType type, LookasideAllocate allocate, LookasideFree free, size_t size, PoolTag tag,
                               uint16_t depth)
{
    mKernel = &kernel;
    mType = type;
    mAllocate = allocate;
    mFree = free;
    mSize = size;
    mTag = tag;
    // A depth of 0 means 4: such a list keeps at most four blocks, and a fifth Give frees its
    // block at once.
    mDepth = depth == 0 ? 4 : depth;
}

void* LookasideList::Take()
{
    // mKernel is set only by Initialize, so a null one marks a list used before initialisation; a
    // returning handler gets nullptr.
    if (mKernel == nullptr) {
        VerifierFailure("allocation from a lookaside list that was not initialised");
        return nullptr;
    }
    {
        std::lock_guard guard(mLock);
        // Last in, first out. The lock is dropped before the allocator runs, so allocation never
        // happens while mLock is held.
        if (!mKept.empty()) {
            void* block = mKept.back();
            mKept.pop_back();
            return block;
        }
    }
    if (mAllocate != nullptr) {
        return mAllocate(mType, mSize, mTag);
    }
    return mKernel->GetPool().Allocate(mType, mSize, mTag, false);
}

void LookasideList::Give(void* block)
{
    {
        std::lock_guard guard(mLock);
        // With depth 4 and four blocks kept, the size check fails and the block is freed below
        // instead.
        if (mKept.size() < mDepth) {
            mKept.push_back(block);
            return;
        }
    }
    // Freed after the lock is released, like allocation in Take.
    if (mFree != nullptr) {
        mFree(block);
    } else {
        mKernel->GetPool().Free(block);
    }
}

void LookasideList::Delete()
{
    // The swap empties the list under the lock; the blocks are then freed outside it, so a free
    // routine never runs while mLock is held.
    std::vector<void*> kept;
    {
        std::lock_guard guard(mLock);
        kept.swap(mKept);
    }
    for (void* block : kept) {
        if (mFree != nullptr) {
            mFree(block);
        } else {
            mKernel->GetPool().Free(block);
        }
    }
}

// The flags argument is unnamed and not used.
void ExInitializeNPagedLookasideList(Kernel& kernel, LookasideList* list, LookasideAllocate allocate, LookasideFree free, uint32_t,
                                     size_t size, PoolTag tag, uint16_t depth)
{
    list->Initialize(kernel, PoolType::NonPaged, allocate, free, size, tag, depth);
}

void ExInitializePagedLookasideList(Kernel& kernel, LookasideList* list, LookasideAllocate allocate, LookasideFree free, uint32_t,
                                    size_t size, PoolTag tag, uint16_t depth)
{
    AssertBelowDispatch("ExInitializePagedLookasideList");
    list->Initialize(kernel, PoolType::Paged, allocate, free, size, tag, depth);
}

void* ExAllocateFromNPagedLookasideList(LookasideList* list)
{
    return list->Take();
}

void ExFreeToNPagedLookasideList(LookasideList* list, void* block)
{
    list->Give(block);
}

void* ExAllocateFromPagedLookasideList(LookasideList* list)
{
    AssertBelowDispatch("ExAllocateFromPagedLookasideList");
    return list->Take();
}

void ExFreeToPagedLookasideList(LookasideList* list, void* block)
{
    AssertBelowDispatch("ExFreeToPagedLookasideList");
    list->Give(block);
}

// Both delete variants do the same work, with no IRQL check.
void ExDeleteNPagedLookasideList(LookasideList* list)
{
    list->Delete();
}

void ExDeletePagedLookasideList(LookasideList* list)
{
    list->Delete();
}

} // namespace kernel
