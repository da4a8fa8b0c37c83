#pragma once
// One attached list of descriptors, as the bus's host context sees it: each
// descriptor's buffer is reached in the cycle its packet moves, and each
// descriptor with a routine has it run when its packet has moved. The list's
// end (its last packet moved, or a detach before) runs the last descriptor's
// routine with the list's status; that happens exactly once per attach.

#include "platform/ieee1394/IsochDescriptor.h"
#include "sim/IsochPacketList.h"

#include <atomic>
#include <memory>

namespace kernel {
class DriverObject;
}

namespace ieee1394 {

// Held by shared pointer: a routine may detach (and so drop) its own list
// while it runs, so each call keeps the list alive until it returns.
class IsochDescriptorList : public sim::IsochPacketList, public std::enable_shared_from_this<IsochDescriptorList> {
public:
    // `driver` is the one whose routines these are.
    IsochDescriptorList(IsochDescriptor* descriptors, uint32_t count, kernel::DriverObject* driver)
        : mDescriptors(descriptors), mCount(count), mDriver(driver)
    {
    }

    IsochDescriptor* Descriptors() const { return mDescriptors; }
    bool HasEnded() const { return mEnded.load(); }
    // From now on no routine of the list runs (the bus driver goes away
    // with the list still attached).
    void Silence() { mSilenced = true; }

    size_t PacketCount() const override { return mCount; }
    Slot SlotAt(size_t index) override;
    void OnPacketDone(size_t index) override;
    void OnListComplete(sim::IsochListStatus status) override;

private:
    void RunRoutine(IsochDescriptor& descriptor, kernel::NTSTATUS status);

    IsochDescriptor* const mDescriptors;
    const uint32_t mCount;
    kernel::DriverObject* const mDriver;
    std::atomic<bool> mEnded{false};
    std::atomic<bool> mSilenced{false};
};

} // namespace ieee1394
