// The stream parameters and the stream state the engine starts from.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/IsochPacket.h"
#include "busdriver/core/StreamQuantities.h"
#include "protocol/RateClock.h"

#include <bit>

namespace core {

namespace {

// The first 18 set bits of a mask; later set bits are dropped.
uint32_t FirstChannels(uint32_t mask)
{
    // Bits are scanned from bit 0 upward, so the lowest set bits are the ones kept; for example,
    // with a limit of 2, a mask of 0b1101 keeps 0b0101 and drops bit 3.
    uint32_t kept = 0;
    for (uint32_t bit = 0, count = 0; bit < 32 && count < kMaxChannels; ++bit) {
        if (mask & (1u << bit)) {
            kept |= 1u << bit;
            ++count;
        }
    }
    return kept;
}

} // namespace

// A size outside the range only breaks the stream: the reset clamps it into
// the size in use before any list is filled again.
void TarroBaseDevice::SetBufferFrames(uint32_t frames)
{
    // Any change of size marks the stream broken, so the next ProcessBuffer silences its output
    // and resynchronises instead of running with lists sized for the old buffer.
    if (frames != mBufferFrames) {
        mStreamBroken = 1;
    }
    mBufferFrames = frames;
}

void TarroBaseDevice::SetStreamRate(uint32_t hz)
{
    if (hz != mStreamRate) {
        mStreamBroken = 1;
    }
    mStreamRate = hz;
    // The clamp depends on the rate, so the in-use size is recomputed here. The release store
    // pairs with the acquire load in ProcessBuffer, which reads the size once per run.
    mBufferFramesInUse.store(ClampBufferFrames(mBufferFrames, hz), std::memory_order_release);
}

void TarroBaseDevice::SetStreamClock(uint32_t clock)
{
    if (clock != mStreamClock) {
        mStreamBroken = 1;
    }
    mStreamClock = clock;
}

void TarroBaseDevice::SetInputChannelMask(uint32_t mask)
{
    const uint32_t kept = FirstChannels(mask);
    const uint32_t count = uint32_t(std::popcount(kept));
    // Both the mask and the count are compared, and either one changing breaks the stream, because
    // the frame lists and the packet layout depend on the channel count.
    if (kept != mInputMask || count != mInputChannelCount) {
        mStreamBroken = 1;
    }
    mInputMask = kept;
    mInputChannelCount = count;
    // The copy routine is chosen by channel count, so it always matches the mask just stored.
    mInputRoutine = SelectInputRoutine(count);
}

void TarroBaseDevice::SetOutputChannelMask(uint32_t mask)
{
    const uint32_t kept = FirstChannels(mask);
    const uint32_t count = uint32_t(std::popcount(kept));
    if (kept != mOutputMask || count != mOutputChannelCount) {
        mStreamBroken = 1;
    }
    mOutputMask = kept;
    mOutputChannelCount = count;
    mOutputRoutine = SelectOutputRoutine(count);
}

void TarroBaseDevice::UpdateRateClockValues()
{
    // The values are derived from the current stream clock and rate, so they are meant to be
    // called after SetStreamRate and SetStreamClock. TakeUnitFlagsWord calls this just before it
    // asks for an isochronous reinitialise.
    mRateClockValue = protocol::RateClockValue(mStreamClock, mStreamRate);
    mRegister21CValue = protocol::RateClassValue(mStreamRate);
}

uint32_t TarroBaseDevice::PacketsForBuffer(int64_t frames, uint32_t bufferFrames) const
{
    return PacketsForFrames(frames, mMeasuredRate, bufferFrames, mStreamRate);
}

void TarroBaseDevice::ResetStreamMeasurement()
{
    mMeasuredRate = ClampMeasuredRate(mMeasuredRate);
    const uint32_t frames = ClampBufferFrames(mBufferFrames, mStreamRate);
    mBufferFramesInUse.store(frames, std::memory_order_release);
    mFrameCarry = 0;
    // A negative value means no DBC is expected yet: ParseReceiveList takes the DBC of the next
    // received packet as its starting point.
    mExpectedDbc = -1;
    // The nominal packet count is the number of packets for one in-use buffer at the measured
    // rate; RunHealthyHalfA steers half A around it.
    mNominalPackets = PacketsForBuffer(frames, frames);
    mWindowPackets = 0;
    mWindowFrames = 0;
    mRateLocked = 0;
    InitAllFrameLists();
    EmptyBlockRing();
}

void TarroBaseDevice::InitStreamState()
{
    // Measurement restarts from the nominal stream rate, and ResetStreamMeasurement then clamps
    // it.
    mMeasuredRate = mStreamRate;
    ResetStreamMeasurement();
    mRxPacketsA = mTxPacketsA = mNominalPackets;
    mSyncState = 0;
    mTransmitDbc = 0;
    // This reads back the size that ResetStreamMeasurement has just stored.
    const uint32_t frames = BufferFramesInUse();
    mRxPacketsB = mTxPacketsB = PacketsForBuffer(frames, frames);
    {
        std::lock_guard guard(mPairingLock);
        mInputCompletionsA = 0;
        mInputCompletionsB = 0;
        mOutputCompletionsA = 0;
        mOutputCompletionsB = 0;
    }
    // The stream starts out broken, so the first ProcessBuffer runs the resynchronising path
    // before any real packets are sent.
    mStreamBroken = 1;
    // Every slot of both transmit lists is written, not just the packets in use.
    WriteEmptyPackets(mTxSlotsA, kSlotsPerList, mTxLengthsA);
    WriteEmptyPackets(mTxSlotsB, kSlotsPerList, mTxLengthsB);
}

void TarroBaseDevice::InitFrameList(FrameList& list, uint32_t mask, uint32_t count)
{
    list.mSegmentCount = 0;
    list.mFrames = 0;
    list.mCapacity = BufferFramesInUse();
    list.mChannelMask = mask;
    list.mChannelCount = count;
}

void TarroBaseDevice::InitAllFrameLists()
{
    InitFrameList(mInputListA, mInputMask, mInputChannelCount);
    InitFrameList(mInputListB, mInputMask, mInputChannelCount);
    InitFrameList(mOutputListA, mOutputMask, mOutputChannelCount);
    InitFrameList(mOutputListB, mOutputMask, mOutputChannelCount);
}

// A null slot is skipped, but its length is still set to the empty length, so every entry of the
// length array stays defined.
void TarroBaseDevice::WriteEmptyPackets(uint8_t* const* slots, uint32_t count, uint32_t* lengths)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i] != nullptr) {
            WriteEmptyPacket(slots[i], mlocalNodeNum, mTransmitDbc);
        }
        lengths[i] = kEmptyPacketLength;
    }
}

} // namespace core
