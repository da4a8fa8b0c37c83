#pragma once
// A stand-in for the most-derived device, for tests only: it supplies what
// the functional device gives TarroWinDevice (the lower device, the
// outstanding-request count, MIDI towards the host) and opens the layer's
// state to the tests.

#include "busdriver/windows/TarroWinDevice.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace wintest {

class TestVexaDevice : public windows::FunctionalDevice, public windows::TarroWinDevice {
public:
    TestVexaDevice(windows::WinDriverContext& driver, kernel::DeviceObject* systemDevice,
                   kernel::DeviceObject* lowerDevice);
    // Removal releases the ranges the unplug would have.
    ~TestVexaDevice() override;

    kernel::DeviceObject* GetLowerDevice() override { return mLowerDevice; }
    // Runs in each delivery to the host, before it is recorded.
    std::function<void(core::MIDIEvent)> mOnDeliver;
    void DeliverMIDIToHost(core::MIDIEvent event) override
    {
        if (mOnDeliver) {
            mOnDeliver(event);
        }
        mDelivered.push_back(event);
        mDeliveredUnderSpinLock += kernel::SpinLocksHeldByCaller() != 0 ? 1 : 0;
    }
    // What the address ranges hand the core: the lengths, then the core's own.
    void TakeMidiReceived(uint32_t count) override
    {
        mMidiReceived.push_back(count);
        windows::TarroWinDevice::TakeMidiReceived(count);
    }
    void TakeAsyncStatusReceived(uint32_t count) override
    {
        mStatusReceived.push_back(count);
        windows::TarroWinDevice::TakeAsyncStatusReceived(count);
    }

    // ---- The device's own locks ----
    // What a holder of the surface or settings lock sees just after taking
    // it, recorded for the thread that set mLockProbeThread.
    struct LockSeen {
        DeviceLock mWhich;
        kernel::Irql mIrql;
        uint32_t mSpinLocksAdded;
    };
    std::vector<LockSeen> mLocksSeen;
    std::thread::id mLockProbeThread{};
    void AcquireDeviceLock(DeviceLock which) override
    {
        const uint32_t before = kernel::SpinLocksHeldByCaller();
        windows::TarroWinDevice::AcquireDeviceLock(which);
        if (std::this_thread::get_id() == mLockProbeThread) {
            mLocksSeen.push_back({which, kernel::CurrentIrql(), kernel::SpinLocksHeldByCaller() - before});
        }
    }
    DeviceLockRef& SurfaceLock() { return mSurfaceLock; }

    void IncrementOutstandingRequests() override { mOutstanding.fetch_add(1); }
    void DecrementOutstandingRequests() override { mOutstanding.fetch_sub(1); }
    int32_t Outstanding() const { return mOutstanding.load(); }

    const std::vector<core::MIDIEvent>& Delivered() const { return mDelivered; }
    // Events that reached the host's side while the caller held a spin lock.
    uint32_t DeliveredUnderSpinLock() const { return mDeliveredUnderSpinLock; }
    const std::vector<uint32_t>& MidiReceived() const { return mMidiReceived; }
    const std::vector<uint32_t>& StatusReceived() const { return mStatusReceived; }
    const uint32_t* UnitStatusWords() const { return mUnitStatus; }
    void SetLowerDevice(kernel::DeviceObject* lower) { mLowerDevice = lower; }
    void HoldAsioEvent(windows::EventHolder* holder) { mAsioEvent = holder; }
    void SetGenerationNumber(uint32_t generation) { mGenerationNumber = generation; }
    uint8_t* MidiReceiveBuffer() { return mMidiReceiveBuffer; }
    uint8_t* AsyncStatusBuffer() { return mAsyncStatusBuffer; }
    core::AddressRange& MidiRangeSlot() { return mMidiRange; }
    core::AddressRange& StatusRangeSlot() { return mStatusRange; }

    // ---- Isochronous streams ----
    // Packet memory, both stream objects and the packet slots, as the device
    // start and the plug-in make them, and the stream state a start begins
    // from.
    void PrepareStreams();
    // Stops and frees whatever PrepareStreams and the allocations hold.
    void ReleaseStreams();
    core::IsochStream InputStream() const { return mInputStream; }
    core::IsochStream OutputStream() const { return mOutputStream; }
    windows::IsochStreamResource* InputResource() const { return mInputResource; }
    windows::IsochStreamResource* OutputResource() const { return mOutputResource; }
    uint8_t* const* ReceiveSlots(uint32_t half) const { return RxSlots(half); }
    uint8_t* const* TransmitSlots(uint32_t half) const { return TxSlots(half); }
    uint32_t ReceivePackets(uint32_t half) { return RxPackets(half); }
    uint32_t TransmitPackets(uint32_t half) { return TxPackets(half); }
    uint32_t* TransmitLengths(uint32_t half) { return TxLengths(half); }
    uint8_t* PacketMemory(core::PacketMemory which) const
    {
        return which == core::PacketMemory::Input ? mPacketMemoryIn : mPacketMemoryOut;
    }
    bool ListPending(uint32_t list) const { return mListPending[list] != 0; }
    bool StreamsRunning() const { return mStreamsRunning != 0; }
    // As a reinitialisation does: the lists with the bus run dry.
    void LetStreamsRunDry() { mStreamsRunning = 0; }
    uint32_t NextTxCycleTime() const { return mNextTxCycleTime; }
    void SetCompletionsInProgress(uint32_t count) { mCompletionsInProgress = count; }
    void SetStreamBroken(bool broken) { mStreamBroken = broken ? 1 : 0; }
    // Completions of receive (input) or transmit lists of a half since the start.
    uint32_t Completions(bool input, uint32_t half) const
    {
        return input ? (half == 0 ? mInputCompletionsA : mInputCompletionsB)
                     : (half == 0 ? mOutputCompletionsA : mOutputCompletionsB);
    }
    // Runs after each move of a buffer, with its half.
    std::function<void(uint32_t half)> mAfterMove;
    // Runs at the start of each move, under the period lock, with the output
    // record the move is given; it may reshape it.
    std::function<void(uint32_t half, core::FrameList& outputList)> mBeforeMove;
    void MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList) override;
    void ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle) override;
    std::optional<uint32_t> mMovedHalf;
    // Runs at the start of each pairing callback, with the list it is for.
    std::function<void(uint32_t list)> mOnPairing;
    // While set, the pairing callbacks wait, as the completions' DPCs do on
    // a busy processor, until ReleaseHeldPairings runs them in their order.
    bool mHoldPairings = false;
    void ReleaseHeldPairings();
    void HandleInputBufferACallback() override;
    void HandleInputBufferBCallback() override;
    void HandleOutputBufferACallback() override;
    void HandleOutputBufferBCallback() override;

    // ---- Channel claims and tables ----
    void SetChannelHalves(uint32_t slot, uint32_t* halfA, uint32_t* halfB) { mChannelHalves[slot] = {halfA, halfB}; }
    windows::ChannelHalfPair ActiveHalves(uint32_t slot) const { return mActiveHalves[slot]; }
    uint32_t UseCount(uint32_t slot) const { return mChannelUseCount[slot]; }
    void MarkAsioChannelsChanged() { mChannelsChanged = true; }
    void MarkWdmChannelsChanged() { mWdmChannelsChanged = true; }
    void MarkDirectChannelsChanged() { mDirectChannelsChanged = true; }
    const windows::ChannelTables& PublishedTables() const { return mChannelTables.Published(); }
    uint32_t StreamInputMask() const { return core::TarroBaseDevice::mInputMask; }
    uint32_t StreamOutputMask() const { return core::TarroBaseDevice::mOutputMask; }
    uint32_t* StatusIndexArray() { return mStatusIndex; }
    uint32_t* StatusValueArray() { return mStatusValue; }
    // The host clients' state the tables consult.
    void SetAsioOutputs(bool sharedBufferMode, uint64_t mask)
    {
        mSharedBufferMode = sharedBufferMode;
        mAsioOutputMask = mask;
    }
    void SetDirectOutputs(bool audioRunning, uint64_t mask)
    {
        AudioClientInterface::mAudioRunning = audioRunning;
        AudioClientInterface::mOutputMask = mask;
    }
    void SetEventCallback(windows::DirectEventCallback callback) { mEventCallback = callback; }
    // A stereo render stream on each device index whose pair `mask` touches,
    // running when `active`.
    void SetWdmOutputs(bool active, uint64_t mask)
    {
        for (uint32_t index = 0; index < kDeviceChannels / 2; ++index) {
            if ((mask >> (2 * index) & 3) == 0) {
                continue;
            }
            mClientStreams.SetStreamFormat(index, protocol::STREAM_32BIT | 2);
            mClientStreams.SetStreamBuffer(index, false, mWdmRing, sizeof mWdmRing);
            mClientStreams.SetStreamState(index, false, active ? protocol::STREAM_RUN : protocol::STREAM_STOP);
        }
    }
    uint8_t mWdmRing[4096] = {};
    // The direct-call client's period: the masks it was given.
    struct PeriodCall {
        uint32_t half;
        uint64_t copyMask;
        uint64_t mixMask;
    };
    std::vector<PeriodCall> mPeriodCalls;
    std::function<void(uint32_t half)> mOnClientPeriod;
    // With this set the client's period runs as the layer's own.
    bool mRunClientPeriod = false;
    core::FrameList& MutableOutputFrameList(uint32_t half) { return OutputList(half); }
    const core::FrameList& InputFrameList(uint32_t half) { return InputList(half); }
    uint32_t ProcessClientPeriod(uint32_t half, uint64_t copyMask, uint64_t mixMask) override
    {
        mPeriodCalls.push_back({half, copyMask, mixMask});
        if (mOnClientPeriod) {
            mOnClientPeriod(half);
        }
        return mRunClientPeriod ? windows::TarroWinDevice::ProcessClientPeriod(half, copyMask, mixMask) : 0;
    }
    // Taken (and so cleared) as the next buffer would.
    bool TakeDirectChannelsChanged() { return mDirectChannelsChanged.exchange(false); }
    bool DirectAudioRunning() const { return AudioClientInterface::mAudioRunning; }
    bool DirectMidiStarted() const { return AudioClientInterface::mMidiStarted; }
    uint64_t DirectOutputMask() const { return AudioClientInterface::mOutputMask; }
    uint64_t DirectInputMask() const { return AudioClientInterface::mInputMask; }
    uint32_t RingWrap() const { return mRingWrap; }

    // ---- Shared channel buffers ----
    windows::ChannelHalfPair ChannelHalves(uint32_t slot) const { return mChannelHalves[slot]; }
    bool SharedBufferMode() const { return mSharedBufferMode; }
    bool AwaitingFirstOutputReady() const { return mAwaitingFirstOutputReady; }
    uint8_t ResetRequest() const { return mResetRequest; }
    bool BufferSizePending() const { return mBufferSizePending; }
    uint64_t AsioOutputMask() const { return mAsioOutputMask; }
    const uint8_t* HalfIndexByte() const { return mHalfIndex.mIndex; }
    kernel::Event* AsioEvent() const { return mAsioEvent != nullptr ? mAsioEvent->mEvent : nullptr; }
    bool OutputDeferred() const { return mDeferredOutput.Pending(); }
    const core::FrameList& OutputFrameList(uint32_t half) { return OutputList(half); }
    uint32_t BufferFramesRequested() const { return mBufferFrames; }
    void SetDeviceStarted(bool started) { mStarted = started; }
    // The mappings the session holds by the driver's own account: the index
    // and two per mapped channel, all in the session's process.
    size_t AccountedMappings() const
    {
        size_t count = mHalfIndex.mMdl != nullptr ? 1 : 0;
        for (uint32_t i = 0; i < kDeviceChannels; ++i) {
            count += (mAsioInputs[i].mMdlA != nullptr ? 2 : 0) + (mAsioOutputs[i].mMdlA != nullptr ? 2 : 0);
        }
        return count;
    }
    const kernel::Process* SessionProcess() const { return mSession.mProcess; }
    // With this set, a reinitialisation request re-applies the buffer size
    // as the functional device's work item does; the requests are counted.
    bool mReapplyOnReinitialize = false;
    uint32_t mReapplications = 0;
    void ReapplyBufferSize() override { SetBufferFrames(BufferFramesToReapply()); }
    void SignalForIsocReinitialize() override
    {
        if (mReapplyOnReinitialize) {
            ++mReapplications;
            ReapplyBufferSize();
        }
        windows::TarroWinDevice::SignalForIsocReinitialize();
    }

private:
    // False when the callback is held.
    bool BeforePairing(uint32_t list);

    std::vector<uint32_t> mHeldPairings;
    kernel::DeviceObject* mLowerDevice;
    std::atomic<int32_t> mOutstanding{0};
    std::vector<core::MIDIEvent> mDelivered;
    uint32_t mDeliveredUnderSpinLock = 0;
    std::vector<uint32_t> mMidiReceived;
    std::vector<uint32_t> mStatusReceived;
};

} // namespace wintest
