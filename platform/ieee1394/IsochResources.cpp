/*
 * Carries out the isochronous request blocks on the bus's resource manager and host contexts.
 * Under mLock it records the bandwidth handles and channels granted here, and the resources by
 * handle. A resource holds one receive or one transmit context, the settings it was allocated
 * with, and its attached lists keyed by descriptor array. Attach and Detach update this record
 * under the lock, then hand the list to the context's queue after releasing it. Freeing a
 * resource, or destroying this object, resets the contexts and so ends their lists.
 */
#include "platform/ieee1394/IsochResources.h"

#include "sim/CycleTime.h"

#include <optional>
#include <vector>

namespace ieee1394 {

namespace {

// Accepts only a single speed flag. A combination of flags, or 0, gives nullopt, which callers
// turn into STATUS_INVALID_PARAMETER.
std::optional<sim::IsochSpeed> SpeedOf(uint32_t speed)
{
    switch (speed) {
    case kSpeed100: return sim::IsochSpeed::S100;
    case kSpeed200: return sim::IsochSpeed::S200;
    case kSpeed400: return sim::IsochSpeed::S400;
    }
    return std::nullopt;
}

} // namespace

IsochResources::~IsochResources()
{
    // Silenced before the contexts are reset, so ending the lists calls into no driver whose
    // descriptors may already be gone.
    for (auto& [handle, resource] : mResources) {
        for (auto& [descriptors, list] : resource->lists) {
            list->Silence();
        }
        resource->receive.reset();
        resource->transmit.reset();
    }
    for (uint32_t bandwidth : mBandwidth) {
        mBus.IsochResources().FreeBandwidth(bandwidth);
    }
    for (uint8_t channel : mChannels) {
        mBus.IsochResources().FreeChannel(channel);
    }
}

NTSTATUS IsochResources::AllocateBandwidth(IsochAllocateBandwidthRequest& request)
{
    const std::optional<sim::IsochSpeed> speed = SpeedOf(request.Speed);
    if (!speed || request.MaxBytesPerFrameRequested == 0 || request.MaxBytesPerFrameRequested > kMaxIsochBytes) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // The cost in bus units depends on both payload and speed. When too few units remain, the
    // manager returns no handle, which becomes STATUS_INSUFFICIENT_RESOURCES.
    const uint32_t units = sim::IsochResourceManager::UnitsFor(request.MaxBytesPerFrameRequested, *speed);
    const std::optional<uint32_t> handle = mBus.IsochResources().AllocateBandwidth(units);
    if (!handle) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    // Recorded only once the manager has granted it, so FreeBandwidth and the destructor give back
    // only handles granted here.
    std::lock_guard guard(mLock);
    mBandwidth.insert(*handle);
    request.BandwidthHandle = *handle;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::FreeBandwidth(const IsochFreeBandwidthRequest& request)
{
    {
        std::lock_guard guard(mLock);
        // A handle above UINT32_MAX cannot have come from the manager, so it is refused before the
        // narrowing cast. A handle that was never granted here, or was already freed, is refused
        // too.
        if (request.BandwidthHandle > UINT32_MAX || mBandwidth.erase(uint32_t(request.BandwidthHandle)) == 0) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
    }
    mBus.IsochResources().FreeBandwidth(uint32_t(request.BandwidthHandle));
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::AllocateChannel(IsochAllocateChannelRequest& request)
{
    std::optional<uint8_t> wanted;
    if (request.RequestedChannel != kAnyChannel) {
        if (request.RequestedChannel >= sim::IsochResourceManager::kChannelCount) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        wanted = uint8_t(request.RequestedChannel);
    }
    const std::optional<uint8_t> channel = mBus.IsochResources().AllocateChannel(wanted);
    // Filled in even when the allocation fails, so a driver refused a specific channel can see
    // which ones are free.
    request.ChannelsAvailable = mBus.IsochResources().AvailableChannels();
    if (!channel) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    std::lock_guard guard(mLock);
    mChannels.insert(*channel);
    request.Channel = *channel;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::FreeChannel(const IsochFreeChannelRequest& request)
{
    {
        std::lock_guard guard(mLock);
        if (request.Channel >= sim::IsochResourceManager::kChannelCount || mChannels.erase(uint8_t(request.Channel)) == 0) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
    }
    mBus.IsochResources().FreeChannel(uint8_t(request.Channel));
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::AllocateResources(IsochAllocateResourcesRequest& request)
{
    // Masking keeps the driver's own flag bits out of the test. Setting both listen and talk, or
    // neither, is refused.
    const uint32_t direction = request.Flags & (kResourceListen | kResourceTalk);
    if (!SpeedOf(request.Speed) || (direction != kResourceListen && direction != kResourceTalk) ||
        request.Channel >= sim::IsochResourceManager::kChannelCount || request.MaxBytesPerFrame == 0 ||
        request.MaxBytesPerFrame > kMaxIsochBytes || request.NumberOfBuffers == 0 || request.MaxBufferSize == 0 ||
        request.QuadletsToStrip != 0) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    auto resource = std::make_shared<Resource>();
    // The whole request is kept: CheckDescriptor later reads MaxBytesPerFrame and MaxBufferSize
    // from it, Attach reads NumberOfBuffers, and Start reads Flags.
    resource->settings = request;
    const uint8_t channel = uint8_t(request.Channel);
    if (direction == kResourceListen) {
        resource->receive = std::make_unique<sim::IsochReceiveContext>(mBus.Isoch(), channel);
    } else {
        resource->transmit = std::make_unique<sim::IsochTransmitContext>(mBus.Isoch(), channel);
    }
    std::lock_guard guard(mLock);
    const BusHandle handle = mNextResource++;
    mResources.emplace(handle, std::move(resource));
    request.ResourceHandle = handle;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::FreeResources(const IsochFreeResourcesRequest& request)
{
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard guard(mLock);
        auto found = mResources.find(request.ResourceHandle);
        if (found == mResources.end()) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        resource = found->second;
        // Erased under the lock so that no other request can find the resource. The local shared
        // pointer keeps it alive until its contexts are reset below.
        mResources.erase(found);
    }
    // Unlocked: ending the lists runs driver routines, which may send requests.
    resource->receive.reset();
    resource->transmit.reset();
    return kernel::STATUS_SUCCESS;
}

std::shared_ptr<IsochResources::Resource> IsochResources::Find(BusHandle handle) const
{
    std::lock_guard guard(mLock);
    auto found = mResources.find(handle);
    return found == mResources.end() ? nullptr : found->second;
}

// Every descriptor needs a buffer that holds its Length and fits MaxBufferSize. A transmit
// descriptor must also fit one frame, so Length 1500 with MaxBytesPerFrame 1024 is refused. A
// receive descriptor may be larger than a frame.
bool IsochResources::CheckDescriptor(const Resource& resource, const IsochDescriptor& descriptor)
{
    const IsochAllocateResourcesRequest& settings = resource.settings;
    if (descriptor.Mdl == nullptr || descriptor.Length == 0 || descriptor.Length > kernel::MmGetMdlByteCount(descriptor.Mdl) ||
        descriptor.Length > settings.MaxBufferSize) {
        return false;
    }
    if (resource.transmit && descriptor.Length > settings.MaxBytesPerFrame) {
        return false;
    }
    return true;
}

NTSTATUS IsochResources::Attach(const IsochBuffersRequest& request, kernel::DriverObject* driver)
{
    const std::shared_ptr<Resource> resource = Find(request.ResourceHandle);
    if (!resource || request.Descriptors == nullptr || request.DescriptorCount == 0) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // Every descriptor is checked before anything is recorded, so one bad descriptor leaves the
    // resource unchanged.
    for (uint32_t i = 0; i < request.DescriptorCount; ++i) {
        if (!CheckDescriptor(*resource, request.Descriptors[i])) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
    }
    auto list = std::make_shared<IsochDescriptorList>(request.Descriptors, request.DescriptorCount, driver);
    {
        std::lock_guard guard(mLock);
        // The duplicate test and the quota share one lock, so two concurrent attaches cannot both
        // pass. For example, with NumberOfBuffers 8 and 6 descriptors already attached, a list of
        // 3 is refused.
        if (resource->lists.count(request.Descriptors) != 0) {
            return kernel::STATUS_INVALID_PARAMETER; // still attached: detach it first
        }
        if (resource->descriptorsAttached + request.DescriptorCount > resource->settings.NumberOfBuffers) {
            return kernel::STATUS_INSUFFICIENT_RESOURCES;
        }
        resource->lists.emplace(request.Descriptors, list);
        resource->descriptorsAttached += request.DescriptorCount;
    }
    // The queue gets the list only after it is recorded. The shared pointer in lists keeps the
    // list alive while the queue holds its raw pointer.
    resource->Lists().Attach(list.get());
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::Detach(const IsochBuffersRequest& request)
{
    const std::shared_ptr<Resource> resource = Find(request.ResourceHandle);
    if (!resource) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    std::shared_ptr<IsochDescriptorList> list;
    {
        std::lock_guard guard(mLock);
        auto found = resource->lists.find(request.Descriptors);
        if (found == resource->lists.end()) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        list = found->second;
        resource->lists.erase(found);
        // PacketCount is the DescriptorCount that Attach added, so the quota returns to where it
        // was before the attach.
        resource->descriptorsAttached -= list->PacketCount();
    }
    // Ends the list if it has not ended, and waits out a routine of it that
    // runs on another thread.
    resource->Lists().Detach(list.get());
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::Start(const IsochControlRequest& request, uint32_t direction)
{
    const std::shared_ptr<Resource> resource = Find(request.ResourceHandle);
    // The direction must be one of the resource's flags, so Listen on a talk resource, or Talk on
    // a listen resource, is refused.
    if (!resource || (resource->settings.Flags & direction) == 0) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    const sim::Cycles now = mBus.Clock().Now();
    // CyclesUntil measures from now to the named cycle, so first is an absolute cycle on the bus
    // clock.
    const sim::Cycles first = now + sim::CyclesUntil(now, request.StartCycleTime);
    if (resource->receive) {
        resource->receive->Start(first);
    } else {
        resource->transmit->Start(first);
    }
    return kernel::STATUS_SUCCESS;
}

NTSTATUS IsochResources::Listen(const IsochControlRequest& request)
{
    return Start(request, kResourceListen);
}

NTSTATUS IsochResources::Talk(const IsochControlRequest& request)
{
    return Start(request, kResourceTalk);
}

NTSTATUS IsochResources::Stop(const IsochControlRequest& request)
{
    const std::shared_ptr<Resource> resource = Find(request.ResourceHandle);
    if (!resource) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    if (resource->receive) {
        resource->receive->Stop();
    } else {
        resource->transmit->Stop();
    }
    return kernel::STATUS_SUCCESS;
}

size_t IsochResources::ResourceCount() const
{
    std::lock_guard guard(mLock);
    return mResources.size();
}

} // namespace ieee1394
