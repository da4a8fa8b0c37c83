#pragma once
// The descriptor lists and MDL tables of an isochronous stream: per half one
// list of packet descriptors and one table of the MDLs over the half's packet
// slots. They are allocated with the stream's resources and released through
// the device's ReleaseIsochLists.

#include <atomic>
#include <cstdint>

namespace ieee1394 {
struct IsochDescriptor;
}
namespace kernel {
class Mdl;
}

namespace windows {

inline constexpr uint32_t kDescriptorsPerList = 412;

// Runs once per attach of a list: when it has completed and been detached
// again, or when the attach failed. The context is the device.
using IsochListCompletion = void (*)(void* device, int32_t status);

struct IsochList {
    ieee1394::IsochDescriptor* mDescriptors; // kDescriptorsPerList of them
    uint32_t mDescriptorCount;               // packets in the current attach
    IsochListCompletion mCompletion;
    void* mContext;
    // The resource's own bookkeeping: the bus driver holds the descriptors,
    // and the end of the current attach is still to be reported.
    std::atomic<bool> mAtBus;
    std::atomic<bool> mEndOwed;
};

struct IsochMdlEntry {
    kernel::Mdl* mMdl;
    uint32_t mOwned; // the MDL is freed with the table
};

// One pool block: the count, then the entries.
struct IsochMdlTable {
    uint32_t mCount;
    uint32_t mReserved;
    IsochMdlEntry* Entries() { return reinterpret_cast<IsochMdlEntry*>(this + 1); }
};
static_assert(sizeof(IsochMdlTable) % alignof(IsochMdlEntry) == 0);

} // namespace windows
