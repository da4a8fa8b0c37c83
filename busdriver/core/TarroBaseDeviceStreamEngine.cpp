// The stream engine: one run per completed half. It checks and parses the
// received packets, measures the unit's rate, builds the half's transmit
// packets from the received frame counts, hands both lists back to the bus
// and has one buffer moved. It allocates nothing, waits for nothing and copies
// no sample: buffers are described as segments inside the packet slots.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/FrameListWriter.h"
#include "busdriver/core/IsochPacket.h"
#include "busdriver/core/StreamQuantities.h"

#include <algorithm>

namespace core {

namespace {

constexpr uint32_t kBlockRingEntries = 1000;
constexpr uint32_t kDbcModulus = 256;
constexpr uint32_t kErrorsBeforeReinitialise = 10;
constexpr uint32_t kRateWindowPackets = 80000;
// Before a full window, this many packets make the rate known well enough to
// start sending real packets.
constexpr uint32_t kRateKnownPackets = 512;

constexpr uint32_t NextRingPosition(uint32_t position) { return position + 1 == kBlockRingEntries ? 0 : position + 1; }

} // namespace

void TarroBaseDevice::ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle)
{
    if (half > 1) {
        return;
    }
    // One size for the whole run, whatever a setter does meanwhile.
    const uint32_t frames = mBufferFramesInUse.load(std::memory_order_acquire);
    mEngineFrames = frames;

    ReceiveResult received;
    if (!mStreamBroken) {
        received = ParseReceiveList(half, frames);
    }
    if (!mStreamBroken) {
        MeasureRate(half, received.mFrames, frames);
    }
    if (received.mOverflow) {
        mStreamBroken = 1;
    }
    if (mStreamBroken) {
        SilenceOutputList(OutputList(half));
        if (half == 0) {
            ResynchroniseStep();
        } else {
            RestartHalfB(frames);
        }
        return;
    }
    if (half == 0) {
        RunHealthyHalfA(rxStartCycle, txStartCycle, frames);
    } else {
        RunHealthyHalfB(frames);
    }
}

TarroBaseDevice::ReceiveResult TarroBaseDevice::ParseReceiveList(uint32_t half, uint32_t frames)
{
    for (FrameList* list : {&mInputListA, &mInputListB, &mOutputListA, &mOutputListB}) {
        ++list->mSequence;
    }
    // The current lists keep the frames that spilled over from the other half.
    for (FrameList* next : {&InputList(half ^ 1), &OutputList(half ^ 1)}) {
        next->mSegmentCount = 0;
        next->mFrames = 0;
    }

    ReceiveResult result;
    FrameListWriter writer(InputList(half), InputList(half ^ 1), frames);
    uint8_t* const* slots = RxSlots(half);
    const uint32_t packets = std::min(RxPackets(half), kSlotsPerList);
    const uint32_t dbs = mInputChannelCount + 2;
    const RxBlockCounter blockCount(dbs);
    for (uint32_t i = 0; i < packets; ++i) {
        uint8_t* slot = slots[i];
        if (slot == nullptr) {
            mStreamBroken = 1;
            break;
        }
        // The length comes from the bus: a header-only packet, or one longer
        // than its slot holds, is never read.
        const uint32_t length = RxDataLength(slot);
        if (length <= kCipBytes || length > kMaxRxDataLength) {
            mStreamBroken = 1;
            break;
        }
        const CipQuadlet0 header = RxCipQuadlet0(slot);
        if (mExpectedDbc < 0) {
            mExpectedDbc = header.mDbc;
        }
        if (header.mDbc != uint32_t(mExpectedDbc)) {
            CountStreamError(mDbcErrors);
            break;
        }
        if (header.mDbs != dbs) {
            CountStreamError(mDbsErrors);
            break;
        }
        const std::optional<uint32_t> blocks = blockCount(length);
        if (!blocks) {
            mStreamBroken = 1;
            break;
        }
        result.mFrames += *blocks;
        mExpectedDbc = int32_t((header.mDbc + *blocks) % kDbcModulus);
        if (writer.Full()) {
            result.mOverflow = true;
            continue;
        }
        mBlockRing[mRingWrite] = *blocks;
        mRingWrite = NextRingPosition(mRingWrite);
        if (!writer.Describe(RxData(slot), *blocks, 4 * dbs)) {
            result.mOverflow = true;
        }
    }
    return result;
}

void TarroBaseDevice::CountStreamError(uint32_t& errors)
{
    ++errors;
    mStreamBroken = 1;
    if (errors >= kErrorsBeforeReinitialise) {
        errors = 0;
        SignalForIsocReinitialize();
    }
}

void TarroBaseDevice::MeasureRate(uint32_t half, uint32_t receivedFrames, uint32_t frames)
{
    const uint32_t packets = RxPackets(half);
    const uint32_t total = receivedFrames + mFrameCarry;
    if (total < frames || total > UpperFrameLimit(frames, mStreamRate)) {
        mStreamBroken = 1;
        if (packets != 0) {
            mMeasuredRate = ClampMeasuredRate(AverageRate(receivedFrames, packets));
        }
        return;
    }
    mFrameCarry = total - frames;
    mWindowPackets += packets;
    mWindowFrames += receivedFrames;
    const bool windowFull = mWindowPackets >= kRateWindowPackets;
    // Once locked the rate moves only at the end of each ten-second window.
    if (!mRateLocked || windowFull) {
        mMeasuredRate = AverageRate(mWindowFrames, mWindowPackets);
    }
    if (windowFull) {
        mRateLocked = 1;
        mWindowPackets = 0;
        mWindowFrames = 0;
        mDbcErrors = 0;
        mDbsErrors = 0;
    }
}

void TarroBaseDevice::RestartHalfB(uint32_t frames)
{
    mRxPacketsB = mTxPacketsB = PacketsForBuffer(frames, frames);
    OnTransmitRebuild();
    WriteEmptyPackets(mTxSlotsB, mTxPacketsB, mTxLengthsB);
    SubmitBuffers(1, mRxPacketsB, mTxPacketsB, mTxLengthsB);
    EmptyBlockRing();
    mFrameCarry = 0;
    InitFrameList(mInputListA, mInputMask, mInputChannelCount);
    InitFrameList(mOutputListA, mOutputMask, mOutputChannelCount);
}

void TarroBaseDevice::RunHealthyHalfA(uint32_t rxStartCycle, uint32_t txStartCycle, uint32_t frames)
{
    // Both lists of the half must end in the same bus cycle.
    uint32_t rxEnd = rxStartCycle + mRxPacketsA;
    uint32_t txEnd = txStartCycle + mTxPacketsA;
    if (rxEnd >= kBusCyclesPerSecond) {
        rxEnd -= kBusCyclesPerSecond;
    }
    if (txEnd >= kBusCyclesPerSecond) {
        txEnd -= kBusCyclesPerSecond;
    }
    int32_t d = int32_t(txEnd) - int32_t(rxEnd);
    if (d > int32_t(kBusCyclesPerSecond / 2)) {
        d -= int32_t(kBusCyclesPerSecond);
    } else if (d < -int32_t(kBusCyclesPerSecond / 2)) {
        d += int32_t(kBusCyclesPerSecond);
    }

    const bool rateKnown = mRateLocked || mWindowPackets > kRateKnownPackets;
    if (d != 0 || !rateKnown) {
        if (mSyncState != 0) {
            mSyncState = 0;
            mStreamBroken = 1;
            SilenceOutputList(mOutputListA);
        }
        // Move the transmit end towards the receive end by at most a quarter
        // of a half per completion.
        const uint32_t nominal = mNominalPackets;
        const uint32_t step = std::min(uint32_t(d > 0 ? d : -d), nominal / 4);
        mRxPacketsA = nominal;
        mTxPacketsA = d > 0 ? nominal - step : std::min(nominal + step, kSlotsPerList);
        OnTransmitRebuild();
        WriteEmptyPackets(mTxSlotsA, mTxPacketsA, mTxLengthsA);
        SubmitBuffers(0, mRxPacketsA, mTxPacketsA, mTxLengthsA);
        return;
    }

    // Enough frames that the two halves in flight bring the output up to two
    // buffers: the receive list of half B is still on its way.
    const int64_t expected = (int64_t(mMeasuredRate) * mRxPacketsB + kBusCyclesPerSecond / 2) / kBusCyclesPerSecond;
    mTxPacketsA = PacketsForBuffer(2 * int64_t(frames) - expected - int64_t(mFrameCarry), frames);
    if (mSyncState == 0) {
        mSyncState = 1;
    } else if (mSyncState == 1) {
        mSyncState = 2;
        mStatus.mSyncLock = 1;
        NotifyStatusChange();
    }
    BuildTransmitPackets(0, frames);
    mRxPacketsA = mTxPacketsA;
    SubmitBuffers(0, mTxPacketsA, mTxPacketsA, mTxLengthsA);
    MoveSamples(0, mInputListA, mOutputListA);
}

void TarroBaseDevice::RunHealthyHalfB(uint32_t frames)
{
    if (mSyncState == 0) {
        mRxPacketsB = mTxPacketsB = PacketsForBuffer(frames, frames);
        OnTransmitRebuild();
        WriteEmptyPackets(mTxSlotsB, mTxPacketsB, mTxLengthsB);
        SubmitBuffers(1, mRxPacketsB, mTxPacketsB, mTxLengthsB);
        EmptyBlockRing();
        mFrameCarry = 0;
        InitAllFrameLists();
        PreloadOutputListA(frames);
        return;
    }
    const int64_t expected = (int64_t(mMeasuredRate) * mRxPacketsA + kBusCyclesPerSecond / 2) / kBusCyclesPerSecond;
    mTxPacketsB = PacketsForBuffer(2 * int64_t(frames) - expected - int64_t(mFrameCarry), frames);
    BuildTransmitPackets(1, frames);
    mRxPacketsB = mTxPacketsB;
    SubmitBuffers(1, mTxPacketsB, mTxPacketsB, mTxLengthsB);
    MoveSamples(1, mInputListB, mOutputListB);
}

// The half-B packets just submitted go out empty; the segments over them only
// keep the frame count of the next output buffer in step with the input.
void TarroBaseDevice::PreloadOutputListA(uint32_t frames)
{
    FrameList& list = mOutputListA;
    const uint64_t twoBuffers = 2 * uint64_t(frames);
    for (uint32_t i = mRxPacketsA; i < mRxPacketsA + mRxPacketsB; ++i) {
        const uint64_t sent =
            ((uint64_t(i) + 1) * mMeasuredRate + kBusCyclesPerSecond / 2) / kBusCyclesPerSecond;
        if (sent <= twoBuffers) {
            continue;
        }
        const uint32_t wanted = uint32_t(std::min<uint64_t>(sent - twoBuffers, frames));
        uint8_t* slot = mTxSlotsB[i - mRxPacketsA];
        if (wanted <= list.mFrames || slot == nullptr || list.mSegmentCount >= kMaxSegments) {
            continue;
        }
        list.mSegmentData[list.mSegmentCount] = TxData(slot);
        list.mSegmentFrames[list.mSegmentCount] = wanted - list.mFrames;
        ++list.mSegmentCount;
        list.mFrames = wanted;
    }
}

void TarroBaseDevice::BuildTransmitPackets(uint32_t half, uint32_t frames)
{
    FrameListWriter writer(OutputList(half), OutputList(half ^ 1), frames);
    uint8_t* const* slots = TxSlots(half);
    uint32_t* lengths = TxLengths(half);
    const uint32_t packets = std::min(TxPackets(half), kSlotsPerList);
    const uint32_t channels = mOutputChannelCount;
    const uint32_t nominalBlocks = NominalFramesPerPacket(mMeasuredRate);
    for (uint32_t i = 0; i < packets; ++i) {
        uint32_t blocks = nominalBlocks;
        if (mRingRead != mRingWrite) {
            blocks = mBlockRing[mRingRead];
            mRingRead = NextRingPosition(mRingRead);
        }
        uint8_t* slot = slots[i];
        // A packet that does not fit its slot or its lists goes out empty and
        // leaves the counter alone, so that its length and DBC agree.
        const bool described = slot != nullptr && TxBlocksFit(channels, blocks) &&
                               (blocks == 0 || (!writer.Full() && writer.Describe(TxData(slot), blocks, 4 * channels)));
        if (!described) {
            mStreamBroken = 1;
            if (slot != nullptr) {
                WriteEmptyPacket(slot, mlocalNodeNum, mTransmitDbc);
            }
            lengths[i] = kEmptyPacketLength;
            continue;
        }
        WriteTxHeader(slot, mlocalNodeNum, channels, mTransmitDbc);
        mTransmitDbc += blocks;
        lengths[i] = TxPacketLength(channels, blocks);
    }
}

} // namespace core
