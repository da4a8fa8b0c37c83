#include "platform/ieee1394/IsochDescriptorList.h"

#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"

#include <algorithm>

namespace ieee1394 {

sim::IsochPacketList::Slot IsochDescriptorList::SlotAt(size_t index)
{
    IsochDescriptor& descriptor = mDescriptors[index];
    // Checked again here, as the driver may rewrite a descriptor while its
    // list is with the bus: never more than the buffer holds.
    const uint32_t length = descriptor.Mdl != nullptr ? std::min(descriptor.Length, kernel::MmGetMdlByteCount(descriptor.Mdl)) : 0;
    auto* data = descriptor.Mdl != nullptr ? static_cast<uint8_t*>(kernel::MmGetMdlVirtualAddress(descriptor.Mdl)) : nullptr;
    return Slot{data, length, uint8_t(descriptor.Tag & 3), uint8_t(descriptor.Synch & 15)};
}

void IsochDescriptorList::OnPacketDone(size_t index)
{
    const auto self = shared_from_this();
    // The last descriptor's routine is the list's end (OnListComplete).
    if (index + 1 < mCount && !mSilenced && mDescriptors[index].Callback != nullptr) {
        RunRoutine(mDescriptors[index], kernel::STATUS_SUCCESS);
    }
}

void IsochDescriptorList::OnListComplete(sim::IsochListStatus status)
{
    const auto self = shared_from_this();
    // Marked before the routine runs: the routine may attach the list again.
    mEnded = true;
    RunRoutine(mDescriptors[mCount - 1], status == sim::IsochListStatus::Done ? kernel::STATUS_SUCCESS : kernel::STATUS_CANCELLED);
}

void IsochDescriptorList::RunRoutine(IsochDescriptor& descriptor, kernel::NTSTATUS status)
{
    if (mSilenced) {
        return; // the descriptors may be gone with their driver
    }
    descriptor.Status = status;
    if (descriptor.Callback == nullptr) {
        return;
    }
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    kernel::DriverScope scope(mDriver);
    descriptor.Callback(descriptor.Context1, descriptor.Context2);
}

} // namespace ieee1394
