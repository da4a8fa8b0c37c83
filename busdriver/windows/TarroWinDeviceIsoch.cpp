// The isochronous streams of a main unit on the 1394 bus driver: stream
// objects, bandwidth, channel and resource per direction, the descriptor
// lists over the packet slots, the start of both streams on one bus cycle,
// the stop, and the re-submission of each completed half.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/CycleTime.h"
#include "busdriver/windows/DriverPoolTag.h"
#include "busdriver/windows/IsochStreamResource.h"

#include "platform/ieee1394/IsochDescriptor.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Timing.h"

#include <algorithm>
#include <new>

namespace windows {

using kernel::NTSTATUS;
using kernel::NT_SUCCESS;

namespace {

// Per-packet byte bound for the input direction; it sizes each receive MDL, sets each receive
// descriptor's Length and MaxBytesPerFrame, and is the packet size in the bandwidth and resource
// requests.
constexpr uint32_t kReceivePacketBytes = 1220;
// The same bound for the output direction; SubmitBuffers and StartIsochStreams can override Length
// and MaxBytesPerFrame per descriptor with the core's transmit lengths.
constexpr uint32_t kTransmitPacketBytes = 1088;
// One resource covers both lists of a direction, so it is asked for two lists' worth of buffers.
constexpr uint32_t kBuffersPerResource = 2 * kDescriptorsPerList;
// The channel allocation is rejected when the bus hands back a number at or above this;
// FreeIsochResources also stores it to mark a resource as having no channel.
constexpr uint32_t kNoChannel = 64;
constexpr uint32_t kUnitSpeedCode = 2; // the unit's record and playback speed registers
// Listen flags go with the input resource and talk flags with the output; the chosen value is kept
// next to the resource handle.
constexpr uint32_t kListenFlags = 0x61;
constexpr uint32_t kTalkFlags = 0x62;
constexpr uint32_t kReceiveFlags = 0x2;
// Only descriptor 0 of each receive list gets these flags; the rest get kReceiveFlags, and
// transmit descriptors get 0.
constexpr uint32_t kFirstReceiveFlags = 0x12;
// Written into the Tag of every descriptor of both directions.
constexpr uint32_t kPacketTag = 1;
// The streams start half a second ahead, time enough to attach every list.
constexpr uint32_t kStartLeadCycles = 4096;
// WaitForBufferCompletions stalls at most 50 × 5000 µs = 250 ms in all before it gives up.
constexpr uint32_t kCompletionWaits = 50;
constexpr uint32_t kCompletionWaitMicroseconds = 5000;

// The core's opaque stream handle is the IsochStreamResource placed by CreateIsochStream; a null
// handle stays null.
IsochStreamResource* ResourceOf(core::IsochStream stream) { return static_cast<IsochStreamResource*>(stream); }

// One zeroed non-paged block holds the table header and kDescriptorsPerList entries. Zeroing
// leaves every entry unowned with a null MDL, so FreeMdlTable can free a table that was only
// partly filled. Returns null when the pool refuses.
IsochMdlTable* AllocateMdlTable(kernel::Kernel& kernel)
{
    auto* table = static_cast<IsochMdlTable*>(kernel::ExAllocatePoolZero(
        kernel, kernel::PoolType::NonPaged, sizeof(IsochMdlTable) + kDescriptorsPerList * sizeof(IsochMdlEntry), kDriverPoolTag));
    if (table != nullptr) {
        table->mCount = kDescriptorsPerList;
    }
    return table;
}

// Frees only entries marked owned with a non-null MDL, then the block, and nulls the caller's
// pointer so a second call does nothing.
void FreeMdlTable(kernel::Kernel& kernel, IsochMdlTable*& table)
{
    if (table == nullptr) {
        return;
    }
    IsochMdlEntry* entries = table->Entries();
    for (uint32_t j = 0; j < table->mCount; ++j) {
        if (entries[j].mOwned && entries[j].mMdl != nullptr) {
            kernel::IoFreeMdl(entries[j].mMdl);
        }
    }
    kernel::ExFreePoolWithTag(kernel, table, kDriverPoolTag);
    table = nullptr;
}

// The count is zeroed too, so a later AttachList does not reach back into a freed array to clear a
// "previous" last descriptor.
void FreeDescriptors(kernel::Kernel& kernel, IsochList& list)
{
    if (list.mDescriptors != nullptr) {
        kernel::ExFreePoolWithTag(kernel, list.mDescriptors, kDriverPoolTag);
        list.mDescriptors = nullptr;
    }
    list.mDescriptorCount = 0;
}

// A fresh list: no previous attach whose last descriptor needs clearing.
void PrepareList(IsochList& list, kernel::Kernel& kernel, IsochListCompletion completion, void* device)
{
    // Zeroed so every descriptor's Callback and Context fields start null; a refused allocation
    // leaves mDescriptors null, which AllocateIsochResources checks before using the list.
    list.mDescriptors = static_cast<ieee1394::IsochDescriptor*>(kernel::ExAllocatePoolZero(
        kernel, kernel::PoolType::NonPaged, kDescriptorsPerList * sizeof(ieee1394::IsochDescriptor), kDriverPoolTag));
    list.mDescriptorCount = 0;
    list.mCompletion = completion;
    list.mContext = device;
    list.mAtBus = false;
    list.mEndOwed = false;
}

} // namespace

// The most recent stream created for a direction becomes the one SubmitBuffers, StartIsochStreams
// and StopIsochStreams use.
uint32_t TarroWinDevice::CreateIsochStream(core::IsochStream& stream, core::StreamDirection direction)
{
    void* memory = kernel::ExAllocatePoolWithTag(mKernel, kernel::PoolType::NonPaged, sizeof(IsochStreamResource), kDriverPoolTag);
    if (memory == nullptr) {
        return core::kResultFailed;
    }
    // Built by placement new inside pool memory, so ReleaseIsochStream must run the destructor
    // itself before freeing the block.
    auto* resource = new (memory) IsochStreamResource(mKernel, GetLowerDevice(), &mFunctionalDevice);
    stream = resource;
    (direction == core::StreamDirection::Input ? mInputResource : mOutputResource) = resource;
    return core::kResultOk;
}

// The device's input or output field is cleared only when it points at this resource, so releasing
// a stream that is no longer current leaves the current one in place.
void TarroWinDevice::ReleaseIsochStream(core::IsochStream& stream)
{
    IsochStreamResource* resource = ResourceOf(stream);
    if (resource == nullptr) {
        return;
    }
    if (mInputResource == resource) {
        mInputResource = nullptr;
    }
    if (mOutputResource == resource) {
        mOutputResource = nullptr;
    }
    resource->~IsochStreamResource();
    kernel::ExFreePoolWithTag(mKernel, resource, kDriverPoolTag);
    stream = nullptr;
}

// Each helper skips what is null, so this serves both a half-built allocation and a full teardown.
void TarroWinDevice::ReleaseIsochLists(IsochStreamResource& stream)
{
    FreeDescriptors(mKernel, stream.mListA);
    FreeDescriptors(mKernel, stream.mListB);
    FreeMdlTable(mKernel, stream.mMdlsA);
    FreeMdlTable(mKernel, stream.mMdlsB);
}

// Steps run in a fixed order: speed query, descriptor lists and MDLs, bandwidth, channel, transfer
// resource. Each failure undoes the steps already taken in reverse order and returns. A resource
// that is already allocated returns OK at once.
uint32_t TarroWinDevice::AllocateIsochResources(core::IsochStream stream, core::StreamDirection direction)
{
    IsochStreamResource* resource = ResourceOf(stream);
    if (resource == nullptr) {
        return core::kResultFailed;
    }
    if (resource->mAllocated) {
        return core::kResultOk;
    }
    // Only asked: both streams run at S400 whatever the answer.
    {
        kernel::DeviceObject* destination = GetLowerDevice();
        ieee1394::Irb irb{};
        irb.FunctionNumber = ieee1394::IrbFunction::GetSpeedBetweenDevices;
        // Speed from the host to one destination, the lower device, given as an array of one
        // pointer.
        irb.u.GetSpeedBetweenDevices = {ieee1394::kSpeedFromHost, 1, &destination, 0};
        // The answer is never read, but a failed query still fails the whole allocation.
        if (!NT_SUCCESS(SendToUnit(irb))) {
            return core::kResultFailed;
        }
    }

    const bool input = direction == core::StreamDirection::Input;
    const uint32_t maxBytes = input ? kReceivePacketBytes : kTransmitPacketBytes;

    PrepareList(resource->mListA, mKernel, input ? &InputCompletionA : &OutputCompletionA, this);
    PrepareList(resource->mListB, mKernel, input ? &InputCompletionB : &OutputCompletionB, this);
    resource->mMdlsA = AllocateMdlTable(mKernel);
    resource->mMdlsB = AllocateMdlTable(mKernel);
    // Every later step needs both descriptor arrays and both MDL tables; the loop below runs only
    // when all four exist.
    bool complete = resource->mListA.mDescriptors != nullptr && resource->mListB.mDescriptors != nullptr &&
                    resource->mMdlsA != nullptr && resource->mMdlsB != nullptr;

    for (uint32_t half = 0; complete && half < 2; ++half) {
        IsochList& list = half == 0 ? resource->mListA : resource->mListB;
        IsochMdlEntry* mdls = (half == 0 ? resource->mMdlsA : resource->mMdlsB)->Entries();
        // Half 0 fills list A from the first set of slots, half 1 fills list B from the second.
        uint8_t* const* slots = input ? RxSlots(half) : TxSlots(half);
        for (uint32_t j = 0; complete && j < kDescriptorsPerList; ++j) {
            // A slot not granted or an MDL refused fails the whole allocation:
            // no descriptor ever points at nothing.
            kernel::Mdl* mdl = slots[j] != nullptr ? kernel::IoAllocateMdl(mKernel, slots[j], maxBytes, false, false, nullptr)
                                                   : nullptr;
            if (mdl == nullptr) {
                complete = false;
                break;
            }
            // Marked owned so FreeMdlTable frees this MDL on teardown or on a later failure.
            mdls[j] = {mdl, 1};
            // The page mapping is built only when the MDL does not already describe locked or
            // non-paged pages.
            if ((mdl->MdlFlags & (kernel::MDL_PAGES_LOCKED | kernel::MDL_SOURCE_IS_NONPAGED_POOL)) == 0) {
                kernel::MmBuildMdlForNonPagedPool(mdl);
            }
            ieee1394::IsochDescriptor& descriptor = list.mDescriptors[j];
            descriptor.Mdl = mdl;
            descriptor.Length = kernel::MmGetMdlByteCount(mdl);
            descriptor.MaxBytesPerFrame = maxBytes;
            descriptor.Flags = input ? (j == 0 ? kFirstReceiveFlags : kReceiveFlags) : 0;
            descriptor.Synch = 0;
            descriptor.Tag = kPacketTag;
        }
    }
    // Reached with part of a half filled: the MDLs already made are owned and get freed along with
    // both arrays.
    if (!complete) {
        LogText("   *** Failed isoch memory allocation \n");
        ReleaseIsochLists(*resource);
        return core::kResultFailed;
    }

    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochAllocateBandwidth;
    // Bandwidth for one packet of maxBytes at S400, the same speed used for the transfer resource
    // below.
    irb.u.IsochAllocateBandwidth = {maxBytes, ieee1394::kSpeed400, 0};
    NTSTATUS status = SendToUnit(irb);
    if (!NT_SUCCESS(status)) {
        LogLabelValue("   *** Failed bandwidth allocation ", uint32_t(status));
        ReleaseIsochLists(*resource);
        return core::kResultBandwidthRefused;
    }
    // Kept in a local until every later step succeeds, so each failure path below can free it.
    const ieee1394::BusHandle bandwidth = irb.u.IsochAllocateBandwidth.BandwidthHandle;

    irb = {};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochAllocateChannel;
    irb.u.IsochAllocateChannel = {ieee1394::kAnyChannel, 0, 0};
    status = SendToUnit(irb);
    const uint32_t channel = irb.u.IsochAllocateChannel.Channel;
    // A channel number of 64 or more counts as a failure even when the status is success; the
    // bandwidth is returned before the lists.
    if (!NT_SUCCESS(status) || channel >= kNoChannel) {
        LogLabelValue("   *** Failed isoch channel allocation ", uint32_t(status));
        FreeBandwidth(bandwidth);
        ReleaseIsochLists(*resource);
        return core::kResultFailed;
    }

    const uint32_t flags = input ? kListenFlags : kTalkFlags;
    irb = {};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochAllocateResources;
    // The resource uses the channel just won and the direction's flags, with maxBytes per packet
    // and room for both lists.
    irb.u.IsochAllocateResources = {ieee1394::kSpeed400, flags, channel, maxBytes, kBuffersPerResource, maxBytes, 0, 0};
    status = SendToUnit(irb);
    if (!NT_SUCCESS(status)) {
        LogLabelValue("   *** Failed isoch transfer allocation ", uint32_t(status));
        FreeChannel(channel);
        FreeBandwidth(bandwidth);
        ReleaseIsochLists(*resource);
        return core::kResultFailed;
    }
    // Fields on the resource are written only once every bus allocation has succeeded; until then
    // nothing outside this call refers to them.
    resource->mResourceHandle = {irb.u.IsochAllocateResources.ResourceHandle, flags};
    resource->mChannel = channel;
    resource->mBandwidthHandle = bandwidth;
    resource->InitializeRequestItems();

    if (input) {
        // Each receive half is read through the first slot of that half's packet memory.
        mRxStampSourceA = mRxSlotsA[0];
        mRxStampSourceB = mRxSlotsB[0];
        // The unit's record-channel register gets the channel just allocated, so it receives on
        // the channel this host has claimed.
        SetRecordIsoChannel(channel, kUnitSpeedCode);
    } else {
        // Pointers into the first descriptor of each transmit list; StartIsochStreams and
        // SubmitBuffers write the start cycle of each list there.
        mTxCycleFieldA = &resource->mListA.mDescriptors[0].CycleTime;
        mTxCycleFieldB = &resource->mListB.mDescriptors[0].CycleTime;
        SetPlaybackIsoChannel(channel, kUnitSpeedCode);
    }
    // Set last, so any failure above leaves the resource unallocated and a retry runs every step
    // again.
    resource->mAllocated = true;
    return core::kResultOk;
}

// Teardown mirrors allocation in reverse. The resource stops and its lists come off the bus before
// anything they reference goes away, then the bus resource, channel and bandwidth are returned,
// and the descriptor memory is freed last. A null or unallocated resource returns OK.
uint32_t TarroWinDevice::FreeIsochResources(core::IsochStream stream, core::StreamDirection)
{
    IsochStreamResource* resource = ResourceOf(stream);
    if (resource == nullptr || !resource->mAllocated) {
        return core::kResultOk;
    }
    resource->Stop();
    resource->DetachAll();
    // Only now that no list of this resource can complete.
    mRxStampSourceA = nullptr;
    mRxStampSourceB = nullptr;
    mTxCycleFieldA = nullptr;
    mTxCycleFieldB = nullptr;
    resource->DeleteRequestItems();

    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochFreeResources;
    irb.u.IsochFreeResources = {resource->mResourceHandle.mHandle};
    // The bus's answer is not checked; teardown goes on whatever it returns.
    SendToUnit(irb);
    FreeChannel(resource->mChannel);
    FreeBandwidth(resource->mBandwidthHandle);
    ReleaseIsochLists(*resource);

    // Back to the unallocated state, so a later AllocateIsochResources runs every step again.
    resource->mResourceHandle = {};
    resource->mChannel = kNoChannel;
    resource->mBandwidthHandle = 0;
    resource->mAllocated = false;
    return core::kResultOk;
}

void TarroWinDevice::FreeBandwidth(ieee1394::BusHandle handle)
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochFreeBandwidth;
    irb.u.IsochFreeBandwidth = {handle};
    SendToUnit(irb);
}

void TarroWinDevice::FreeChannel(uint32_t channel)
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochFreeChannel;
    irb.u.IsochFreeChannel = {channel};
    SendToUnit(irb);
}

// Returns 0 when the request fails, which callers cannot tell apart from a real cycle time of 0.
uint32_t TarroWinDevice::QueryCycleTime()
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::IsochQueryCycleTime;
    return NT_SUCCESS(SendToUnit(irb)) ? irb.u.IsochQueryCycleTime.CycleTime : 0;
}

// Attaches the first count descriptors of a list to its resource. A count above
// kDescriptorsPerList attaches only kDescriptorsPerList. When lengths is given, it must hold at
// least that many entries. Each attach holds one outstanding request on the functional device;
// ListCompleted releases it.
void TarroWinDevice::AttachList(IsochStreamResource& resource, IsochList& list, uint32_t count, const uint32_t* lengths)
{
    // Still with the bus from its last attach (its end not yet reported):
    // left alone, as a refused attach would be.
    if (list.mEndOwed) {
        LogLabelValue("   *** Failed isoch add buffer list ", uint32_t(kernel::STATUS_INVALID_PARAMETER));
        return;
    }
    if (list.mDescriptorCount != 0) {
        // The descriptor that ended the previous attach may not be last this time, so its callback
        // and context are cleared; a descriptor that is no longer last then carries no end-of-list
        // callback.
        ieee1394::IsochDescriptor& previous = list.mDescriptors[list.mDescriptorCount - 1];
        previous.Callback = nullptr;
        previous.Context1 = nullptr;
        previous.Context2 = nullptr;
    }
    list.mDescriptorCount = std::min(count, kDescriptorsPerList);
    if (lengths != nullptr) {
        for (uint32_t i = 0; i < list.mDescriptorCount; ++i) {
            // The packet length also becomes the per-frame maximum for that descriptor.
            list.mDescriptors[i].Length = lengths[i];
            list.mDescriptors[i].MaxBytesPerFrame = lengths[i];
        }
    }
    // Held until the list's end is reported, however it ends.
    mFunctionalDevice.IncrementOutstandingRequests();
    // A refused attach is only logged; the list stays marked pending in mListPending.
    const NTSTATUS status = resource.AttachBuffers(list);
    if (!NT_SUCCESS(status)) {
        LogLabelValue("   *** Failed isoch add buffer list ", uint32_t(status));
    }
}

// Re-submits one half, both its receive and its transmit list. It does nothing once
// StopIsochStreams has cleared mStreamsRunning or while either resource is missing.
void TarroWinDevice::SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths)
{
    if (!mStreamsRunning || mInputResource == nullptr || mOutputResource == nullptr) {
        return;
    }
    const uint32_t receive = half == 0 ? kReceiveA : kReceiveB;
    const uint32_t transmit = half == 0 ? kTransmitA : kTransmitB;
    // Marked pending before attaching, so a completion that arrives at once clears a flag that is
    // already set and WaitForBufferCompletions never misses a list in flight.
    mListPending[transmit] = 1;
    mListPending[receive] = 1;
    IsochList& rxList = half == 0 ? mInputResource->mListA : mInputResource->mListB;
    IsochList& txList = half == 0 ? mOutputResource->mListA : mOutputResource->mListB;
    AttachList(*mInputResource, rxList, rxCount, nullptr);
    // Each transmit list starts in the cycle after the last packet of the one before.
    txList.mDescriptors[0].CycleTime = mNextTxCycleTime;
    // For example, a transmit list that starts at cycle C with txCount 80 makes the next one start
    // 80 cycles after C.
    mNextTxCycleTime = AddCycles(mNextTxCycleTime, txCount);
    AttachList(*mOutputResource, txList, txCount, lengths);
}

// Both streams start on the same bus cycle. All four lists are attached first, then the input
// listens and the output talks from that cycle. Fails unless both resources exist and are
// allocated.
uint32_t TarroWinDevice::StartIsochStreams()
{
    IsochStreamResource* input = mInputResource;
    IsochStreamResource* output = mOutputResource;
    if (input == nullptr || output == nullptr || !input->mAllocated || !output->mAllocated) {
        return core::kResultFailed;
    }
    // Set before any attach, so completions of these first lists already re-submit through
    // SubmitBuffers.
    mStreamsRunning = 1;
    mRxStartCycleA = 0;
    mRxStartCycleB = 0;
    mTxStartCycleA = 0;
    mTxStartCycleB = 0;

    // Current cycle time with its offset bits masked off, moved kStartLeadCycles ahead; that cycle
    // is the start of both directions.
    mNextTxCycleTime = AddCycles(QueryCycleTime() & ~kCycleTimeOffsetBits, kStartLeadCycles);
    const uint32_t start = mNextTxCycleTime;
    output->mListA.mDescriptors[0].CycleTime = mNextTxCycleTime;
    // Transmit list B starts right after list A, spaced by the receive packet count of half A; for
    // example, with mRxPacketsA 80, B begins 80 cycles after the start. The running value then
    // sits past B for the next SubmitBuffers.
    mNextTxCycleTime = AddCycles(mNextTxCycleTime, mRxPacketsA);
    output->mListB.mDescriptors[0].CycleTime = mNextTxCycleTime;
    mNextTxCycleTime = AddCycles(mNextTxCycleTime, mRxPacketsB);

    // The first lists are with the bus as much as any later ones.
    for (std::atomic<uint8_t>& pending : mListPending) {
        pending = 1;
    }
    AttachList(*input, input->mListA, mRxPacketsA, nullptr);
    AttachList(*input, input->mListB, mRxPacketsB, nullptr);
    AttachList(*output, output->mListA, mTxPacketsA, mTxLengthsA);
    AttachList(*output, output->mListB, mTxPacketsB, mTxLengthsB);

    // Input listens first and the record stream is enabled before the playback side is set up; the
    // output talks last, from the same start cycle.
    input->Listen(start);
    EnableRecordStream(nullptr, nullptr);
    input->mRunning = true;
    EnablePlaybackStream(nullptr, nullptr);
    output->Talk(start);

    // Attaching took longer than the lead: the first packets went out of
    // step, so the stream starts over from its first buffer.
    if (CycleTimePassed(QueryCycleTime(), start)) {
        mStreamBroken = 1;
    }
    output->mRunning = true;
    return core::kResultOk;
}

uint32_t TarroWinDevice::StopIsochStreams()
{
    // First, so that no completion attaches a list again meanwhile.
    mStreamsRunning = 0;
    // Input goes down in the reverse order of its start: record disabled, then the stream stopped.
    // Output is stopped before playback is disabled.
    IsochStreamResource* input = mInputResource;
    IsochStreamResource* output = mOutputResource;
    if (input != nullptr && input->mRunning) {
        DisableRecordStream(nullptr, nullptr);
        input->Stop();
        input->mRunning = false;
    }
    if (output != nullptr && output->mRunning) {
        output->mRunning = false;
        output->Stop();
        DisablePlaybackStream(nullptr, nullptr);
    }
    // Both lists of each resource are detached whether or not it was running, so a stream that
    // started only partly is also cleared.
    for (IsochStreamResource* resource : {input, output}) {
        if (resource != nullptr) {
            resource->DetachBuffers(resource->mListA);
            resource->DetachBuffers(resource->mListB);
        }
    }
    return core::kResultOk;
}

// True while any of the four lists is still with the bus; ListCompleted clears each flag as its
// list ends.
bool TarroWinDevice::AnyListPending() const
{
    return std::any_of(std::begin(mListPending), std::end(mListPending), [](const std::atomic<uint8_t>& p) { return p != 0; });
}

// Busy-waits until no list is pending and no completion handler is still running, or until
// kCompletionWaits stalls have passed. Returns OK even when it gives up.
uint32_t TarroWinDevice::WaitForBufferCompletions()
{
    for (uint32_t waits = 0; waits < kCompletionWaits && (AnyListPending() || mCompletionsInProgress != 0); ++waits) {
        kernel::KeStallExecutionProcessor(mKernel, kCompletionWaitMicroseconds);
    }
    return core::kResultOk;
}

} // namespace windows
