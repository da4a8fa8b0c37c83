#pragma once
// One direction of a main unit's isochronous streams, as the Windows layer
// holds it: bandwidth, channel and the bus driver's resource, the two
// descriptor lists of half A and half B with the MDLs over their packet
// slots, and the requests that attach, detach, start and stop them.
//
// The request side is what a kernel class library's isochronous resource
// would supply: each attach of a list ends in exactly one OnListComplete,
// whether the attach fails (at once or later), the list completes and is
// detached again, or the list is detached before it completes. The three
// On... operations are this stream's answers to those ends.

#include "busdriver/windows/IsochLists.h"

#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Lookaside.h"
#include "platform/kernel/Status.h"

#include <cstdint>

namespace kernel {
class DeviceObject;
class Event;
class Irp;
class Kernel;
} // namespace kernel

namespace windows {

class FunctionalDevice;
class IsochStreamResource;

inline constexpr uint32_t kRequestItemBytes = 672;
inline constexpr uint16_t kRequestItemDepth = 4;

// The bus driver's resource and the flags it was allocated with.
struct IsochResourceHandle {
    ieee1394::BusHandle mHandle;
    uint32_t mFlags;
};

// One request of the resource, from its lookaside list.
struct IsochRequestItem {
    enum class Kind : uint32_t { Attach, Detach, Listen, Talk, Stop };

    ieee1394::Irb mIrb;
    kernel::Irp* mIrp;
    IsochStreamResource* mResource;
    IsochList* mList;
    Kind mKind;
    kernel::NTSTATUS mListStatus; // a detach: the end it reports for the list
    bool mWasAtBus;               // an attach: the bus held the list before
    kernel::Event* mDone;         // a sender that waits
    kernel::NTSTATUS* mResult;
};
static_assert(sizeof(IsochRequestItem) <= kRequestItemBytes);

class IsochStreamResource {
public:
    IsochStreamResource(kernel::Kernel& kernel, kernel::DeviceObject* lowerDevice, FunctionalDevice* functionalDevice);
    // Stops, detaches what is attached and deletes the request items; the
    // bandwidth, channel and resource must have been freed before.
    ~IsochStreamResource();
    IsochStreamResource(const IsochStreamResource&) = delete;
    IsochStreamResource& operator=(const IsochStreamResource&) = delete;

    void InitializeRequestItems();
    void DeleteRequestItems();

    // The attach of `list` with its mDescriptorCount packets; its end is
    // reported once through OnListComplete, also when this fails.
    kernel::NTSTATUS AttachBuffers(IsochList& list);
    // Below DISPATCH_LEVEL it waits until the list's end has been reported.
    kernel::NTSTATUS DetachBuffers(IsochList& list);
    void DetachAll();
    kernel::NTSTATUS Listen(uint32_t startCycleTime);
    kernel::NTSTATUS Talk(uint32_t startCycleTime);
    kernel::NTSTATUS Stop();

    void OnListComplete(kernel::NTSTATUS status, IsochList& list);
    // A failed listen or talk detaches every list.
    void OnStartCompleted(kernel::NTSTATUS status);
    void OnStopCompleted(kernel::NTSTATUS status);

    kernel::LookasideList mRequestItems;
    kernel::DeviceObject* mLowerDevice;
    FunctionalDevice* mFunctionalDevice;
    IsochResourceHandle mResourceHandle;
    uint32_t mChannel;
    ieee1394::BusHandle mBandwidthHandle;
    IsochList mListA;
    IsochList mListB;
    IsochMdlTable* mMdlsA;
    IsochMdlTable* mMdlsB;
    bool mAllocated;
    bool mRunning;

private:
    IsochRequestItem* TakeItem(IsochRequestItem::Kind kind, IsochList* list);
    kernel::NTSTATUS Send(IsochRequestItem* item, bool wait);
    kernel::NTSTATUS SendControl(IsochRequestItem::Kind kind, ieee1394::IrbFunction function, uint32_t startCycleTime);
    void ReportEnd(IsochList& list, kernel::NTSTATUS status);
    static kernel::NTSTATUS RequestDone(kernel::DeviceObject* device, kernel::Irp* irp, void* context);
    static void ListEnded(void* resource, void* list);

    kernel::Kernel& mKernel;
    bool mRequestItemsReady;
};

} // namespace windows
