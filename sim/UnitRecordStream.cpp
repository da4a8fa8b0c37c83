/*
 * Builds the unit's record packet for each bus cycle. A fractional accumulator turns the nominal
 * rate and ppm offset into a whole number of frames. Each frame is written as an index quadlet,
 * then the enabled input samples, then one status word, and the DBC and frame count advance by the
 * frames sent. Faults queued by Inject are used up one per packet.
 */
#include "sim/UnitRecordStream.h"

#include "sim/WireQuadlet.h"

namespace sim {

namespace {

constexpr uint64_t kPpmScale = 1000000;
// The accumulator counts frames in units of 1 / (8000 * 10^6) of a frame.
constexpr uint64_t kAccumulatorPerFrame = 8000 * kPpmScale;
constexpr uint32_t kDbcJump = 3;

} // namespace

UnitRecordStream::UnitRecordStream() = default;

void UnitRecordStream::Start(const RecordStreamSettings& settings)
{
    mSettings = settings;
    // Mask bits beyond the stream's channels are dropped here, so every later packet is sized and
    // filled from the trimmed mask.
    mSettings.mInputMask &= kStreamChannelBits;
    mStreaming = true;
    mAccumulator = 0;
    mDelayLeft = mStartDelay;
}

void UnitRecordStream::Stop()
{
    mStreaming = false;
}

void UnitRecordStream::Inject(RecordFault fault, uint32_t packets)
{
    mFaultsPending[size_t(fault)] += packets;
}

bool UnitRecordStream::TakeFault(RecordFault fault)
{
    uint32_t& pending = mFaultsPending[size_t(fault)];
    if (pending == 0) {
        return false;
    }
    --pending;
    return true;
}

uint32_t UnitRecordStream::FillerWord(uint32_t index, uint64_t frame)
{
    // The upper half is fixed, bits 6-15 hold frame / kStatusWords wrapping every 1024 passes, and
    // the low bits hold the index.
    return 0x5EED0000u | uint32_t((frame / kStatusWords) & 0x3FF) << 6 | (index % kStatusWords);
}

bool UnitRecordStream::IsFillerWord(uint32_t index, uint32_t value)
{
    return (value & 0xFFFF0000u) == 0x5EED0000u && (value & (kStatusWords - 1)) == index % kStatusWords;
}

uint32_t UnitRecordStream::StatusIndexQuadlet(uint64_t frame)
{
    const uint32_t junk = uint32_t(frame * 0x9E3779B9u) ^ 0xA5A5A5C0u;
    return (junk & ~(kStatusWords - 1)) | uint32_t(frame % kStatusWords);
}

uint32_t UnitRecordStream::FramesThisCycle()
{
    // At 44100 Hz and 0 ppm, each cycle adds 44.1e9 against 8e9 per frame: first 5 frames with
    // 4.1e9 carried, then 6 frames with 0.2e9 carried. A negative true rate adds nothing.
    const int64_t trueRate = int64_t(mSettings.mRateHz) * (int64_t(kPpmScale) + mPpm);
    mAccumulator += uint64_t(trueRate > 0 ? trueRate : 0);
    const uint64_t frames = mAccumulator / kAccumulatorPerFrame;
    mAccumulator -= frames * kAccumulatorPerFrame;
    return uint32_t(frames);
}

void UnitRecordStream::WriteFrames(uint8_t* blocks, uint32_t frames)
{
    const uint32_t mask = mSettings.mInputMask;
    uint8_t* p = blocks;
    for (uint32_t f = 0; f < frames; ++f, ++mFrameCount) {
        StoreWireQuadlet(p, StatusIndexQuadlet(mFrameCount));
        p += 4;
        for (uint32_t channel = 0; channel < kStreamChannels; ++channel) {
            if (mask >> channel & 1) {
                StoreWireQuadlet(p, PatternSample(channel, mFrameCount));
                p += 4;
            }
        }
        const uint32_t index = uint32_t(mFrameCount % kStatusWords);
        StoreWireQuadlet(p, mLive[index] ? mStatus[index] : FillerWord(index, mFrameCount));
        p += 4;
    }
}

size_t UnitRecordStream::BuildCyclePacket(uint32_t sourceNode, uint32_t inputMaskNow, uint8_t* out)
{
    // When not streaming, or still within the start delay, the packet is the header alone: its DBS
    // comes from the live input mask and the DBC is unchanged. The delay counts down only while
    // streaming.
    if (!mStreaming || mDelayLeft > 0) {
        if (mStreaming) {
            --mDelayLeft;
        }
        StoreWireQuadlet(out, CipQuadlet0(sourceNode, RecordBlockQuadlets(inputMaskNow), mDbc));
        StoreWireQuadlet(out + 4, kRecordCipQuadlet1);
        return kStreamCipBytes;
    }

    const uint32_t dbs = RecordBlockQuadlets(mSettings.mInputMask);
    uint32_t frames = FramesThisCycle();
    // Each fault is used up only when this code reaches it, so a skipped cycle leaves the other
    // faults pending for a later packet.
    if (TakeFault(RecordFault::SkipCycle)) {
        mFrameCount += frames;
        mDbc += frames;
        return 0;
    }
    if (TakeFault(RecordFault::JumpDbc)) {
        mDbc += kDbcJump;
    }
    if (TakeFault(RecordFault::Oversize)) {
        frames = (kHostReceiveRoom - kStreamCipBytes) / (4 * dbs) + 1;
    }
    // Only the header carries the wrong DBS; the blocks and the length still use the real width.
    const uint32_t dbsField = TakeFault(RecordFault::WrongDbs) ? dbs + 1 : dbs;
    StoreWireQuadlet(out, CipQuadlet0(sourceNode, dbsField, mDbc));
    StoreWireQuadlet(out + 4, kRecordCipQuadlet1);
    WriteFrames(out + kStreamCipBytes, frames);
    size_t length = kStreamCipBytes + size_t(4) * dbs * frames;
    if (TakeFault(RecordFault::RaggedLength)) {
        // The extra zero quadlet is not a frame, so the DBC below still advances by frames alone.
        StoreWireQuadlet(out + length, 0);
        length += 4;
    }
    mDbc += frames;
    ++mDataPackets;
    return length;
}

} // namespace sim
