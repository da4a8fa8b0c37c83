// The unit's isochronous streams: which registers start and stop them, and
// the work of each bus cycle.
#include "sim/Unit.h"

#include "protocol/ControlWord.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"

namespace sim {

namespace {

// Host writes to these four registers while the record stream runs are counted as faults; the
// running stream keeps the settings it started with.
bool IsStreamSetting(uint32_t offset)
{
    return offset == protocol::kRegInputMask || offset == protocol::kRegOutputMask ||
           offset == protocol::kRegRateClass || offset == protocol::kRegRateClock;
}

} // namespace

// RemovePort runs after the lock is released: leaving from outside a cycle call may wait for a
// call in progress, and that call takes mLock.
Unit::~Unit()
{
    Bus* bus = nullptr;
    {
        std::lock_guard guard(mLock);
        if (mStatusSendEvent != 0 && mBus != nullptr) {
            mBus->Clock().Cancel(mStatusSendEvent);
        }
        if (mInCycles) {
            bus = mBus;
            mInCycles = false;
        }
    }
    if (bus != nullptr) {
        bus->Isoch().RemovePort(this);
    }
}

bool Unit::RecordEnabledLocked() const
{
    // Only the value 1 enables a stream; any other value reads as disabled.
    return ReadLocked(protocol::kRegRecordEnable) == 1;
}

bool Unit::PlaybackEnabledLocked() const
{
    return ReadLocked(protocol::kRegPlaybackEnable) == 1;
}

// Joining never waits; the unit leaves from inside its own cycle call once
// neither stream is enabled.
void Unit::JoinCyclesLocked()
{
    // mInCycles stops the port being added twice when a second stream is enabled.
    if (!mInCycles && mBus != nullptr && (RecordEnabledLocked() || PlaybackEnabledLocked())) {
        mBus->Isoch().AddPort(this);
        mInCycles = true;
    }
}

void Unit::StartRecordLocked()
{
    const uint32_t rateClock = ReadLocked(protocol::kRegRateClock);
    const std::optional<uint32_t> rate = protocol::DecodeRateClock(rateClock).mSampleRate;
    // A bad or mismatched rate is counted, but the stream still starts, at 44100 Hz if the rate
    // clock decodes to no rate.
    if (!rate || ReadLocked(protocol::kRegRateClass) != protocol::RateClassValue(*rate)) {
        ++mStreamFaults.mBadStreamSettings;
    }
    mRecord.Start({rate.value_or(44100), ReadLocked(protocol::kRegInputMask)});
}

void Unit::StreamRegisterWrittenLocked(uint32_t offset, uint32_t before, bool byHost)
{
    if (IsExpansion()) {
        return;
    }
    const uint32_t now = ReadLocked(offset);
    if (offset == protocol::kRegControl) {
        const bool was = (before & protocol::kControlStreamingBit) != 0;
        const bool is = (now & protocol::kControlStreamingBit) != 0;
        // Only a change in the streaming bit acts; rewriting the same bit leaves the stream as it
        // was.
        if (!was && is) {
            StartRecordLocked();
        } else if (was && !is) {
            mRecord.Stop();
        }
    } else if (IsStreamSetting(offset)) {
        // The register still takes the new value, and writes made by the unit itself are never
        // counted.
        if (byHost && mRecord.Streaming() && RecordEnabledLocked()) {
            ++mStreamFaults.mSettingsWhileStreaming;
        }
    } else if (offset == protocol::kRegPlaybackEnable) {
        // Playback continuity restarts only on a real change, so rewriting the same enable value
        // keeps the DBC check running.
        if (before != now) {
            mPlayback.Restart();
        }
        JoinCyclesLocked();
    } else if (offset == protocol::kRegRecordEnable) {
        JoinCyclesLocked();
    }
}

void Unit::OnCycleTalk(IsochCycle& cycle)
{
    std::lock_guard guard(mLock);
    // With neither stream enabled the unit leaves here, and a later enable write rejoins through
    // JoinCyclesLocked.
    if (!RecordEnabledLocked() && !PlaybackEnabledLocked()) {
        // From inside the cycle's own call, leaving does not wait.
        mBus->Isoch().RemovePort(this);
        mInCycles = false;
        return;
    }
    // A unit with only playback enabled stays in the cycle to receive packets but sends nothing.
    if (!RecordEnabledLocked() || mGone) {
        return;
    }
    uint8_t packet[UnitRecordStream::kMaxPacketBytes];
    // Before a node number is known the source node is 0; the live input mask sizes only
    // header-only packets.
    const size_t length = mRecord.BuildCyclePacket(mNodeNumber.value_or(0), ReadLocked(protocol::kRegInputMask), packet);
    // A skipped cycle returns 0 and sends nothing.
    if (length > 0) {
        cycle.Send(uint8_t(ReadLocked(protocol::kRegRecordIsoChannel) & 0x3F), kStreamTag, 0, packet, length);
    }
}

void Unit::OnCyclePacket(const IsochCycle& cycle, const IsochPacket& packet)
{
    std::lock_guard guard(mLock);
    // Packets on other channels are ignored; the output mask is read for each packet, so the DBS
    // check follows its current value.
    if (mGone || !PlaybackEnabledLocked() || packet.channel != (ReadLocked(protocol::kRegPlaybackIsoChannel) & 0x3F)) {
        return;
    }
    mPlayback.OnPacket(cycle.Number(), packet.data, packet.length, ReadLocked(protocol::kRegOutputMask), mStreamFaults);
}

void Unit::SetStreamPpm(int32_t ppm)
{
    std::lock_guard guard(mLock);
    mRecord.SetPpm(ppm);
}

int32_t Unit::StreamPpm() const
{
    std::lock_guard guard(mLock);
    return mRecord.Ppm();
}

void Unit::SetStreamStartDelay(uint32_t cycles)
{
    std::lock_guard guard(mLock);
    mRecord.SetStartDelay(cycles);
}

void Unit::InjectRecordFault(RecordFault fault, uint32_t packets)
{
    std::lock_guard guard(mLock);
    mRecord.Inject(fault, packets);
}

void Unit::SetUnitStatusWord(uint32_t index, uint32_t value)
{
    std::lock_guard guard(mLock);
    mRecord.SetStatusWord(index, value);
}

bool Unit::UnitStatusWordIsLive(uint32_t index) const
{
    std::lock_guard guard(mLock);
    return mRecord.StatusWordIsLive(index);
}

uint32_t Unit::UnitStatusWord(uint32_t index) const
{
    std::lock_guard guard(mLock);
    return mRecord.StatusWord(index);
}

UnitStreamFaults Unit::StreamFaults() const
{
    std::lock_guard guard(mLock);
    return mStreamFaults;
}

UnitStreamCounts Unit::StreamCounts() const
{
    std::lock_guard guard(mLock);
    // All the counts are read under one lock, so together they describe the same moment.
    UnitStreamCounts counts;
    counts.mStreaming = mRecord.Streaming();
    counts.mRecordFrames = mRecord.FramesSent();
    counts.mRecordPackets = mRecord.DataPackets();
    counts.mPlaybackFrames = mPlayback.FramesReceived();
    counts.mPlaybackPackets = mPlayback.PacketsReceived();
    return counts;
}

UnitPlaybackStream::ChannelSamples Unit::TakePlaybackSamples()
{
    std::lock_guard guard(mLock);
    return mPlayback.TakeSamples();
}

} // namespace sim
