#pragma once
// The isochronous requests: bandwidth and channels from the bus's resource
// manager, and resources, each a host receive (listen) or transmit (talk)
// context on one channel with the descriptor lists attached to it.
//
// A list stays attached after its end until it is detached; attaching the
// same descriptors again before that is refused. Detaching a list that has
// not ended ends it with STATUS_CANCELLED in its last descriptor (its routine
// runs once), and once the detach returns no routine of that list runs or is
// still running. Freeing a resource ends its attached lists the same way.

#include "platform/ieee1394/IsochDescriptorList.h"
#include "platform/ieee1394/BusStatus.h"
#include "platform/ieee1394/RequestBlock.h"
#include "sim/Bus.h"
#include "sim/IsochReceiveContext.h"
#include "sim/IsochTransmitContext.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ieee1394 {

class IsochResources {
public:
    explicit IsochResources(sim::Bus& bus) : mBus(bus) {}
    // Gives back what drivers left allocated; the lists still attached end
    // without running their routines.
    ~IsochResources();
    IsochResources(const IsochResources&) = delete;
    IsochResources& operator=(const IsochResources&) = delete;

    NTSTATUS AllocateBandwidth(IsochAllocateBandwidthRequest& request);
    NTSTATUS FreeBandwidth(const IsochFreeBandwidthRequest& request);
    NTSTATUS AllocateChannel(IsochAllocateChannelRequest& request);
    NTSTATUS FreeChannel(const IsochFreeChannelRequest& request);
    NTSTATUS AllocateResources(IsochAllocateResourcesRequest& request);
    NTSTATUS FreeResources(const IsochFreeResourcesRequest& request);
    // `driver` is the one whose descriptor routines these are.
    NTSTATUS Attach(const IsochBuffersRequest& request, kernel::DriverObject* driver);
    NTSTATUS Detach(const IsochBuffersRequest& request);
    NTSTATUS Listen(const IsochControlRequest& request);
    NTSTATUS Talk(const IsochControlRequest& request);
    NTSTATUS Stop(const IsochControlRequest& request);

    size_t ResourceCount() const;

private:
    struct Resource {
        IsochAllocateResourcesRequest settings;
        std::unique_ptr<sim::IsochReceiveContext> receive;
        std::unique_ptr<sim::IsochTransmitContext> transmit;
        std::map<IsochDescriptor*, std::shared_ptr<IsochDescriptorList>> lists;
        uint32_t descriptorsAttached = 0;

        sim::IsochListQueue& Lists() { return receive ? receive->Lists() : transmit->Lists(); }
    };
    std::shared_ptr<Resource> Find(BusHandle handle) const;
    NTSTATUS Start(const IsochControlRequest& request, uint32_t direction);
    static bool CheckDescriptor(const Resource& resource, const IsochDescriptor& descriptor);

    sim::Bus& mBus;
    mutable std::mutex mLock;
    std::set<uint32_t> mBandwidth;
    std::set<uint8_t> mChannels;
    std::map<BusHandle, std::shared_ptr<Resource>> mResources;
    BusHandle mNextResource = 1;
};

} // namespace ieee1394
