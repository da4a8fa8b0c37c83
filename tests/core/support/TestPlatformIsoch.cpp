// The test platform's isochronous resources, start, stop and list
// re-submission: the core's packet lists attached straight to the simulated
// bus, the unit's channel and enable registers set through the device's own
// operations, as the Windows layer does it.
#include "tests/core/support/TestPlatformDevice.h"

#include "platform/kernel/Irql.h"

namespace coretest {

using core::kResultFailed;
using core::kResultOk;
using core::StreamDirection;

// Allocates one direction's bus resources for a stream the device already holds. A repeated call
// for the same stream and direction returns success without allocating again.
uint32_t TestPlatformDevice::AllocateIsochResources(core::IsochStream stream, StreamDirection direction)
{
    // A nonzero result from EnterBlocking is returned as it is, before any state is touched.
    if (const uint32_t result = EnterBlocking(PlatformOp::AllocateIsochResources, "AllocateIsochResources")) {
        return result;
    }
    // The stream has to be taken before its resources; otherwise the call fails.
    if (!mIsochStreamsHeld.count(stream)) {
        return kResultFailed;
    }
    if (mIsochResourcesHeld.count({stream, uint32_t(direction)})) {
        return kResultOk;
    }
    if (!mStreams->Allocate(direction)) {
        return kResultFailed;
    }
    // The pair is recorded only after the simulated allocation succeeds, so a failed Allocate
    // leaves the held set unchanged.
    mIsochResourcesHeld.insert({stream, uint32_t(direction)});
    // Channel is read straight after a successful Allocate for the same direction, which is why it
    // is dereferenced without a check.
    const uint8_t channel = *mStreams->Channel(direction);
    if (direction == StreamDirection::Input) {
        // Input points the receive stamp sources at the first slot of the A and B lists, then
        // programs the unit's record channel through the device's own setter.
        mRxStampSourceA = mRxSlotsA[0];
        mRxStampSourceB = mRxSlotsB[0];
        SetRecordIsoChannel(channel, HostIsochStreams::kSpeedCode);
    } else {
        // Output takes the transmit cycle fields of lists 0 and 1 from the simulated streams, then
        // programs the unit's playback channel.
        mTxCycleFieldA = mStreams->TxCycleField(0);
        mTxCycleFieldB = mStreams->TxCycleField(1);
        SetPlaybackIsoChannel(channel, HostIsochStreams::kSpeedCode);
    }
    return kResultOk;
}

// Starts receive and transmit together. Both directions' resources must be held; the core's slot
// arrays, packet counts and transmit lengths go to the simulated bus, and only then are the unit's
// record and playback streams enabled.
uint32_t TestPlatformDevice::StartIsochStreams()
{
    if (const uint32_t result = EnterBlocking(PlatformOp::StartIsochStreams, "StartIsochStreams")) {
        return result;
    }
    // The set holds stream and direction pairs, and a size of two is taken to mean both directions
    // are held.
    if (mIsochResourcesHeld.size() != 2) {
        return kResultFailed;
    }
    mRxStartCycleA = mRxStartCycleB = mTxStartCycleA = mTxStartCycleB = 0;
    mStreams->UseSlots(mRxSlotsA, mRxSlotsB, mTxSlotsA, mTxSlotsB);
    const uint32_t rxCounts[2] = {mRxPacketsA, mRxPacketsB};
    const uint32_t txCounts[2] = {mTxPacketsA, mTxPacketsB};
    const uint32_t* const txLengths[2] = {mTxLengthsA, mTxLengthsB};
    // Start returns the cycle the lists are first due on, or nothing when the bus refuses them. In
    // that case the unit's enable registers are never written.
    const std::optional<sim::Cycles> first = mStreams->Start(rxCounts, txCounts, txLengths);
    if (!first) {
        return kResultFailed;
    }
    EnableRecordStream(nullptr, nullptr);
    EnablePlaybackStream(nullptr, nullptr);
    // A start that comes too late for its first cycle is resynchronised from
    // its first buffer.
    if (mBus.Clock().Now() > *first) {
        // The comparison is strict, so a clock standing exactly on the first cycle still counts as
        // on time.
        mStreamBroken = 1;
    }
    // This is set last, so StopIsochStreams disables the unit's streams only after a start that
    // got this far.
    mStreamsStarted = true;
    return kResultOk;
}

// Stop ignores EnterBlocking's result and returns success in every case. The unit's streams are
// disabled only after a completed start, but lists are detached either way.
uint32_t TestPlatformDevice::StopIsochStreams()
{
    EnterBlocking(PlatformOp::StopIsochStreams, "StopIsochStreams");
    // First, so that no completion hands a list back while stopping.
    mStreams->SetRunning(false);
    if (mStreamsStarted) {
        // Record is disabled before receive stops, and transmit stops before playback is disabled.
        DisableRecordStream(nullptr, nullptr);
        mStreams->StopReceive();
        mStreams->StopTransmit();
        DisablePlaybackStream(nullptr, nullptr);
    }
    // Lists are detached even when no start completed, so lists submitted ahead of a failed start
    // are released as well.
    mStreams->DetachAll();
    mStreamsStarted = false;
    return kResultOk;
}

// Freeing a pair that is not held is a successful no-op.
uint32_t TestPlatformDevice::FreeIsochResources(core::IsochStream stream, StreamDirection direction)
{
    EnterBlocking(PlatformOp::FreeIsochResources, "FreeIsochResources");
    if (mIsochResourcesHeld.erase({stream, uint32_t(direction)}) == 0) {
        return kResultOk;
    }
    // Erasing a held pair clears the stamp and cycle pointers of both directions, whichever
    // direction is being freed, and only then frees it on the bus.
    mRxStampSourceA = mRxStampSourceB = nullptr;
    mTxCycleFieldA = mTxCycleFieldB = nullptr;
    mStreams->Free(direction);
    return kResultOk;
}

uint32_t TestPlatformDevice::WaitForBufferCompletions()
{
    EnterBlocking(PlatformOp::WaitForBufferCompletions, "WaitForBufferCompletions");
    // Detaching completes a list at once, so nothing is left with the bus.
    return mStreams->AnyPending() ? kResultFailed : kResultOk;
}

void TestPlatformDevice::SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths)
{
    // A half's re-submission goes straight to the simulated bus, with no check here.
    mStreams->Submit(half, rxCount, txCount, lengths);
}

void TestPlatformDevice::StreamListCompleted(StreamList list)
{
    // The scope holds dispatch level for the whole callback. A list value outside the four cases
    // runs no callback.
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    switch (list) {
    case StreamList::InputA: HandleInputBufferACallback(); break;
    case StreamList::InputB: HandleInputBufferBCallback(); break;
    case StreamList::OutputA: HandleOutputBufferACallback(); break;
    case StreamList::OutputB: HandleOutputBufferBCallback(); break;
    }
}

// The core's own check, so that the observer hears only of buffers that moved.
bool TestPlatformDevice::MoveWillCarry(const core::FrameList& inputList, const core::FrameList& outputList) const
{
    // Both lists must be full periods of the engine's frame count and carry the device's current
    // masks and channel counts. For example, with mEngineFrames at 64, an input list of 64 frames
    // but capacity 128 is not carried.
    const uint32_t frames = mEngineFrames;
    return inputList.mFrames == frames && inputList.mCapacity == frames && inputList.mChannelMask == mInputMask &&
           inputList.mChannelCount == mInputChannelCount && outputList.mFrames == frames &&
           outputList.mCapacity == frames && outputList.mChannelMask == mOutputMask &&
           outputList.mChannelCount == mOutputChannelCount;
}

void TestPlatformDevice::MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList)
{
    // The check runs once, before the move, so Before and After are either both reported or both
    // skipped, even if the move changes the lists.
    const bool observed = mPeriodObserver && MoveWillCarry(inputList, outputList);
    if (observed) {
        mPeriodObserver(half, mEngineFrames, MovePhase::Before);
    }
    // The base class moves the samples whether or not an observer is set.
    TarroBaseDevice::MoveSamples(half, inputList, outputList);
    if (observed) {
        mPeriodObserver(half, mEngineFrames, MovePhase::After);
    }
}

} // namespace coretest
