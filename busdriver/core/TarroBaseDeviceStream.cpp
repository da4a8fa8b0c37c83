// The stream parameters and the stream state the device core sets up. The
// engine that runs on them comes with the isochronous streaming.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/IsochPacket.h"
#include "protocol/RateClock.h"

#include <bit>

namespace core {

namespace {

// The first 18 set bits of a mask; later set bits are dropped.
uint32_t FirstChannels(uint32_t mask)
{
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

void TarroBaseDevice::SetBufferFrames(uint32_t frames)
{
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
    if (kept != mInputMask || count != mInputChannelCount) {
        mStreamBroken = 1;
    }
    mInputMask = kept;
    mInputChannelCount = count;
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
    mRateClockValue = mStreamClock + protocol::RateCodeForHz(mStreamRate);
    mRegister21CValue = protocol::RateClassValue(mStreamRate);
}

void TarroBaseDevice::InitStreamState()
{
    // The part of the stream start the core needs before the engine exists:
    // every start begins broken, with empty transmit packets.
    mMeasuredRate = mStreamRate;
    mFrameCarry = 0;
    mExpectedDbc = -1;
    mRingWrite = 0;
    mRingRead = 0;
    mSyncState = 0;
    mTransmitDbc = 0;
    mInputCompletionsA = 0;
    mInputCompletionsB = 0;
    mOutputCompletionsA = 0;
    mOutputCompletionsB = 0;
    mStreamBroken = 1;
    WriteEmptyPackets(mTxSlotsA, kSlotsPerList, mTxLengthsA);
    WriteEmptyPackets(mTxSlotsB, kSlotsPerList, mTxLengthsB);
}

void TarroBaseDevice::InitFrameList(FrameList& list, uint32_t mask, uint32_t count)
{
    list.mSegmentCount = 0;
    list.mFrames = 0;
    list.mCapacity = mBufferFrames;
    list.mChannelMask = mask;
    list.mChannelCount = count;
}

void TarroBaseDevice::WriteEmptyPackets(uint8_t* const* slots, uint32_t count, uint32_t* lengths)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i] != nullptr) {
            WriteEmptyPacket(slots[i], mlocalNodeNum, mTransmitDbc);
        }
        lengths[i] = kEmptyPacketLength;
    }
}

void TarroBaseDevice::SignalForIsocReinitialize()
{
    mStreamBroken = 1;
    LogText("TarroSignalForIsocReinitialize needed\n");
}

// The engine and the buffer completions.
void TarroBaseDevice::HandleInputBufferACallback() {}
void TarroBaseDevice::HandleInputBufferBCallback() {}
void TarroBaseDevice::HandleOutputBufferACallback() {}
void TarroBaseDevice::HandleOutputBufferBCallback() {}
void TarroBaseDevice::OnTransmitRebuild() {}
void TarroBaseDevice::MoveSamples(uint32_t, FrameList&, FrameList&) {}
void TarroBaseDevice::DecodeUnitStatus() {}
void TarroBaseDevice::SurfaceStep() {}
void TarroBaseDevice::ProcessBuffer(uint32_t, uint32_t, uint32_t) {}
void TarroBaseDevice::ResetStreamMeasurement() {}

} // namespace core
