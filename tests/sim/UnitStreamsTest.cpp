/*
 * Tests the simulated main unit's isochronous record and playback streams over a bus. The unit is
 * set up only through register writes, and a TalkerNode listens on the record channel. HostTalker,
 * when added, sends one scripted playback packet per cycle. SetUpRecord writes the channel, input
 * mask, rate class and rate clock before setting the record enable.
 */
#include "sim/Unit.h"

#include "protocol/ControlWord.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "sim/WireQuadlet.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace protocol;
using simtest::TalkerNode;

namespace {

constexpr uint8_t kRecordChannel = 5;
constexpr uint8_t kPlaybackChannel = 9;

// Sends one scripted packet a cycle on the playback channel.
class HostTalker : public sim::IsochPort {
public:
    // Pops one scripted packet per cycle and sends it with tag 1; once the script is empty the
    // talker stays silent.
    void OnCycleTalk(sim::IsochCycle& cycle) override
    {
        if (!mScript.empty()) {
            cycle.Send(kPlaybackChannel, 1, 0, mScript.front().data(), mScript.front().size());
            mScript.pop_front();
        }
    }
    std::deque<std::vector<uint8_t>> mScript;
};

// Builds a packet with 0xC0 in the top byte; its length follows the sample count, not the DBS.
std::vector<uint8_t> HostPacket(uint32_t dbs, uint32_t dbc, const std::vector<uint32_t>& samples)
{
    std::vector<uint8_t> bytes(8 + 4 * samples.size());
    sim::StoreWireQuadlet(bytes.data(), 0xC0u << 24 | dbs << 16 | dbc);
    sim::StoreWireQuadlet(bytes.data() + 4, 0xBE000000);
    for (size_t i = 0; i < samples.size(); ++i) {
        sim::StoreWireQuadlet(bytes.data() + 8 + 4 * i, samples[i]);
    }
    return bytes;
}

class UnitStreams : public ::testing::Test {
protected:
    UnitStreams() : bus(clock), unit(sim::MainUnitIdentity(0x0001F20000000001ull)), listener(kRecordChannel, 0)
    {
        bus.Attach(&unit);
        unit.ConnectBus(&bus);
        bus.Isoch().AddPort(&listener);
    }
    // Members are destroyed in reverse order, so the ports go before the bus. Removing them here
    // means the bus never holds a port that has already been destroyed.
    ~UnitStreams() override
    {
        bus.Isoch().RemovePort(&listener);
        bus.Isoch().RemovePort(&host);
    }

    void Write(uint32_t offset, uint32_t value)
    {
        // Encodes the value most significant byte first, as the unit's registers expect.
        const uint8_t wire[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        ASSERT_EQ(bus.Write(*bus.NodeNumberOf(&unit), UnitAddress(offset), wire, 4), sim::BusStatus::Complete);
    }
    // The enable is written last, after channel, mask and rate are in place.
    void SetUpRecord(uint32_t hz, uint32_t inputMask)
    {
        Write(kRegRecordIsoChannel, kRecordChannel);
        Write(kRegInputMask, inputMask);
        Write(kRegRateClass, RateClassValue(hz));
        Write(kRegRateClock, RateClockValue(kClockInternal, hz));
        Write(kRegRecordEnable, 1);
    }
    std::vector<TalkerNode::Heard> RecordPackets() const
    {
        std::vector<TalkerNode::Heard> heard;
        // Keeps only packets heard on the record channel, dropping anything else the listener
        // picked up.
        for (const TalkerNode::Heard& h : listener.mHeard) {
            if (h.channel == kRecordChannel) {
                heard.push_back(h);
            }
        }
        return heard;
    }

    sim::VirtualClock clock;
    sim::Bus bus;
    sim::Unit unit;
    TalkerNode listener;
    HostTalker host;
};

} // namespace

TEST_F(UnitStreams, RecordSendsOnePacketEveryCycleHeaderOnlyUntilStreaming)
{
    SetUpRecord(48000, 0x3);
    clock.RunFor(10);
    // Ten cycles of header-only packets come before streaming starts and five more after it stops,
    // so at least 24 packets are expected.
    Write(kRegControl, kControlStartStreaming);
    clock.RunFor(10);
    Write(kRegControl, kControlStopStreaming);
    clock.RunFor(5);

    const std::vector<TalkerNode::Heard> heard = RecordPackets();
    ASSERT_GE(heard.size(), 24u);
    size_t headerOnly = 0;
    size_t withFrames = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(heard[i].cycle, heard[i - 1].cycle + 1) << "one packet every cycle";
        }
        EXPECT_EQ(heard[i].tag, 1);
        const uint32_t q0 = sim::LoadWireQuadlet(heard[i].bytes.data());
        EXPECT_EQ((q0 >> 16) & 0xFF, 4u) << "two inputs and the two status quadlets";
        if (heard[i].bytes.size() == 8) {
            ++headerOnly;
        } else {
            // At 48000 Hz each data packet has 6 frames of 4 quadlets, i.e. 96 payload bytes.
            EXPECT_EQ(heard[i].bytes.size(), 8u + 6 * 16);
            ++withFrames;
        }
    }
    EXPECT_EQ(withFrames, 10u);
    EXPECT_EQ(headerOnly, heard.size() - 10);
    EXPECT_EQ(unit.StreamFaults().Total(), 0u);

    // With the record enable cleared no packets are sent at all, not even header-only ones.
    Write(kRegRecordEnable, 0);
    const size_t before = RecordPackets().size();
    clock.RunFor(5);
    EXPECT_EQ(RecordPackets().size(), before);
}

TEST_F(UnitStreams, AGoneUnitSendsNothingAndADisabledUnitLeavesTheCycles)
{
    // The listener is removed while setting up, so only what is sent while the unit is gone gets
    // counted.
    bus.Isoch().RemovePort(&listener);
    SetUpRecord(44100, 0);
    unit.SetGone(true);
    bus.Isoch().AddPort(&listener);
    clock.RunFor(5);
    EXPECT_TRUE(RecordPackets().empty());
    unit.SetGone(false);
    bus.Isoch().RemovePort(&listener);
    Write(kRegRecordEnable, 0);
    clock.RunFor(3);
    // After disabling record with no listener attached, the clock has no pending events.
    EXPECT_EQ(clock.PendingEvents(), 0u) << "an idle bus costs the clock nothing";
}

TEST_F(UnitStreams, PlaybackTakesTheHostsPacketsOnItsChannelWhileEnabled)
{
    Write(kRegPlaybackIsoChannel, kPlaybackChannel);
    // Outputs 3 and 4 make DBS 2, with their samples interleaved in each block.
    Write(kRegOutputMask, 1u << 3 | 1u << 4);
    host.mScript.push_back(HostPacket(2, 10, {0x03000001, 0x04000001, 0x03000002, 0x04000002}));
    host.mScript.push_back(HostPacket(2, 12, {0x03000003, 0x04000003}));
    bus.Isoch().AddPort(&host);
    clock.RunFor(4);
    // Packets sent while playback is disabled are not taken at all.
    EXPECT_EQ(unit.StreamCounts().mPlaybackPackets, 0u) << "nothing is taken while 0x210 is 0";

    Write(kRegPlaybackEnable, 1);
    host.mScript.push_back(HostPacket(2, 10, {0x03000001, 0x04000001, 0x03000002, 0x04000002}));
    host.mScript.push_back(HostPacket(2, 12, {0x03000003, 0x04000003}));
    host.mScript.push_back(HostPacket(2, 20, {0x03000004, 0x04000004}));
    clock.RunFor(4);
    const sim::UnitPlaybackStream::ChannelSamples samples = unit.TakePlaybackSamples();
    // The 2-frame packet at DBC 10 leads to 12, and 12 plus 1 frame expects 13. The packet at 20
    // is counted as a jump, yet its samples are still kept.
    EXPECT_EQ(samples[3], (std::vector<uint32_t>{0x03000001, 0x03000002, 0x03000003, 0x03000004}));
    EXPECT_EQ(samples[4], (std::vector<uint32_t>{0x04000001, 0x04000002, 0x04000003, 0x04000004}));
    EXPECT_EQ(unit.StreamCounts().mPlaybackFrames, 4u);
    EXPECT_EQ(unit.StreamFaults().mDbcJumps, 1u) << "20 does not continue 12 + 1";
}

TEST_F(UnitStreams, StreamSettingsWrittenWhileStreamingAndABadRateClassAreFaults)
{
    SetUpRecord(96000, 0x1);
    // Class 13 does not cover 96000 Hz, so starting counts one bad-settings fault, but streaming
    // starts anyway.
    Write(kRegRateClass, 13); // the class of rates up to 50 kHz
    Write(kRegControl, kControlStartStreaming);
    EXPECT_EQ(unit.StreamFaults().mBadStreamSettings, 1u);
    EXPECT_TRUE(unit.StreamCounts().mStreaming);

    for (uint32_t offset : {kRegInputMask, kRegOutputMask, kRegRateClass, kRegRateClock}) {
        Write(offset, 0);
    }
    Write(kRegControl, 0x100); // another control bit: no stream setting
    // Each of the four setting writes made while streaming counts once; a control write without a
    // start or stop does not count.
    EXPECT_EQ(unit.StreamFaults().mSettingsWhileStreaming, 4u);

    Write(kRegControl, kControlStopStreaming);
    Write(kRegInputMask, 0x3);
    EXPECT_EQ(unit.StreamFaults().mSettingsWhileStreaming, 4u) << "stopped first, as the driver does";
}

TEST_F(UnitStreams, TheRecordStreamCarriesTheUnitStatusTable)
{
    SetUpRecord(96000, 0);
    // After the rate register, which word 52 follows.
    for (uint32_t i = 0; i < 64; ++i) {
        // Set after SetUpRecord because writing the rate register changes word 52.
        unit.SetUnitStatusWord(i, 0x1000 + i);
    }
    Write(kRegControl, kControlStartStreaming);
    clock.RunFor(8);
    uint32_t words = 0;
    for (const TalkerNode::Heard& h : RecordPackets()) {
        // With no inputs each frame is two quadlets, an index and its status word. Eight cycles at
        // 12 frames give 96 frames, enough to cover all 64 words.
        for (size_t at = 8; at + 8 <= h.bytes.size(); at += 8) {
            const uint32_t index = sim::LoadWireQuadlet(h.bytes.data() + at) & 63;
            EXPECT_EQ(sim::LoadWireQuadlet(h.bytes.data() + at + 4), 0x1000 + index);
            ++words;
        }
    }
    EXPECT_GE(words, 64u);
}
