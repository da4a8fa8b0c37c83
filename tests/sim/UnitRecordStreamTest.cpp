/*
 * Tests UnitRecordStream's per-cycle packet building: pacing frames against the sample rate and a
 * ppm offset, the layout of each frame, header-only packets while stopped or delayed, one-shot
 * injected faults, and filler words. NextPacket asks for one packet with stream id 5, decodes SID,
 * DBS and the DBC low byte from the first quadlet, requires the second to begin 0xBE00, and
 * collects the payload. FramesOf gets the frame count back from the length, so a header-only
 * packet counts zero frames.
 */
#include "sim/UnitRecordStream.h"

#include "sim/WireQuadlet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using sim::RecordFault;
using sim::UnitRecordStream;

namespace {

struct Packet {
    size_t length = 0;
    uint32_t dbs = 0;
    uint32_t dbc = 0;
    uint32_t sid = 0;
    std::vector<uint32_t> quadlets; // after the CIP header
};

Packet NextPacket(UnitRecordStream& stream, uint32_t inputMaskNow = 0)
{
    // Sized to kMaxPacketBytes, the buffer size these tests give BuildCyclePacket, including for
    // the oversize fault.
    uint8_t bytes[UnitRecordStream::kMaxPacketBytes];
    Packet packet;
    packet.length = stream.BuildCyclePacket(5, inputMaskNow, bytes);
    // A packet shorter than a header, such as the zero-length skipped cycle, leaves every decoded
    // field at zero.
    if (packet.length >= 8) {
        const uint32_t q0 = sim::LoadWireQuadlet(bytes);
        packet.sid = q0 >> 24;
        packet.dbs = (q0 >> 16) & 0xFF;
        packet.dbc = q0 & 0xFF;
        EXPECT_EQ(sim::LoadWireQuadlet(bytes + 4) >> 16, 0xBE00u);
        for (size_t at = 8; at + 4 <= packet.length; at += 4) {
            packet.quadlets.push_back(sim::LoadWireQuadlet(bytes + at));
        }
    }
    return packet;
}

uint32_t FramesOf(const Packet& packet) { return uint32_t(packet.length - 8) / (4 * packet.dbs); }

// The exact set of frame counts seen per cycle at 0 ppm. 8000 cycles are treated as one second, so
// 44100 / 8000 = 5.5125 gives cycles of 5 and 6 frames.
struct RateCase {
    uint32_t rate;
    std::set<uint32_t> framesPerCycle;
};

class RecordRate : public ::testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(RecordRate, EachCycleCarriesTheFramesOfItsRateAndASecondCarriesTheRate)
{
    const RateCase& c = GetParam();
    // The expected total is rate * (1 + ppm * 1e-6), e.g. 48000 at -500 ppm gives 47976, and must
    // be matched to within one frame.
    for (int32_t ppm : {0, -500, 500, 37}) {
        UnitRecordStream stream;
        stream.SetPpm(ppm);
        stream.Start({c.rate, 0x3});
        uint64_t frames = 0;
        std::set<uint32_t> seen;
        for (int cycle = 0; cycle < 8000; ++cycle) {
            const Packet packet = NextPacket(stream);
            // Mask 0x3 gives two inputs plus two status quadlets, so DBS is 4 at every rate.
            ASSERT_EQ(packet.dbs, 4u);
            seen.insert(FramesOf(packet));
            frames += FramesOf(packet);
        }
        const double expected = c.rate * (1.0 + ppm * 1e-6);
        EXPECT_NEAR(double(frames), expected, 1.0) << c.rate << " Hz at " << ppm << " ppm";
        EXPECT_EQ(stream.FramesSent(), frames);
        if (ppm == 0) {
            EXPECT_EQ(seen, c.framesPerCycle) << c.rate;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NominalRates, RecordRate,
                         ::testing::Values(RateCase{44100, {5, 6}}, RateCase{48000, {6}}, RateCase{88200, {11, 12}},
                                           RateCase{96000, {12}}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::to_string(info.param.rate) + "Hz"; });

TEST(RecordStream, FramesCarryStatusIndexEnabledInputsAndStatusValue)
{
    // Bit 20 selects no channel, so only 0, 1, 15 and 17 carry samples and DBS is 4 + 2 = 6.
    const uint32_t mask = 1u << 0 | 1u << 1 | 1u << 15 | 1u << 17 | 1u << 20; // bit 20 is no channel
    const std::vector<uint32_t> channels = {0, 1, 15, 17};
    UnitRecordStream stream;
    for (uint32_t i = 0; i < 64; ++i) {
        // Status word i is 0xC0000000 | 3i, so each frame's last quadlet can be checked against
        // its index.
        stream.SetStatusWord(i, 0xC0000000 | i * 3);
    }
    stream.Start({48000, mask});
    uint64_t frame = 0;
    uint32_t expectedDbc = 0;
    bool junkSeen = false;
    for (int cycle = 0; cycle < 100; ++cycle) {
        const Packet packet = NextPacket(stream);
        ASSERT_EQ(packet.dbs, channels.size() + 2);
        ASSERT_EQ(packet.sid, 5u);
        ASSERT_EQ(packet.dbc, expectedDbc % 256);
        const uint32_t frames = FramesOf(packet);
        ASSERT_EQ(packet.length, 8 + 4 * packet.dbs * frames);
        for (uint32_t f = 0; f < frames; ++f, ++frame) {
            const uint32_t* block = &packet.quadlets[f * packet.dbs];
            // The low 6 bits of a frame's first quadlet give its position in the 64-word status
            // table; bits above them must vary somewhere in the run.
            EXPECT_EQ(block[0] & 63, frame % 64);
            junkSeen = junkSeen || (block[0] >> 6) != 0;
            for (size_t j = 0; j < channels.size(); ++j) {
                EXPECT_EQ(block[1 + j], sim::PatternSample(channels[j], frame));
            }
            EXPECT_EQ(block[packet.dbs - 1], 0xC0000000 | uint32_t(frame % 64) * 3);
        }
        expectedDbc += frames;
    }
    EXPECT_TRUE(junkSeen) << "bits above the index must carry something";
}

TEST(RecordStream, HeaderOnlyWhileNotStreamingAndDuringALateStart)
{
    UnitRecordStream stream;
    // While stopped, DBS follows the mask passed for this cycle: 0x7 gives 3 + 2 = 5.
    Packet packet = NextPacket(stream, 0x7);
    EXPECT_EQ(packet.length, 8u);
    EXPECT_EQ(packet.dbs, 5u) << "DBS follows the mask registers while stopped";

    stream.SetStartDelay(3);
    stream.Start({44100, 0x1});
    for (int i = 0; i < 3; ++i) {
        // During the 3-cycle start delay the packets are still header-only with DBC 0. DBS follows
        // the passed mask 0xFF, giving 8 + 2 = 10.
        packet = NextPacket(stream, 0xFF);
        EXPECT_EQ(packet.length, 8u);
        EXPECT_EQ(packet.dbs, 10u);
        EXPECT_EQ(packet.dbc, 0u);
    }
    packet = NextPacket(stream);
    // Once frames flow, DBS comes from the mask given to Start (0x1, so 3), not from the mask
    // passed per cycle.
    EXPECT_EQ(packet.dbs, 3u);
    EXPECT_GT(FramesOf(packet), 0u);

    const uint32_t dbcBeforeStop = packet.dbc + FramesOf(packet);
    stream.Stop();
    packet = NextPacket(stream, 0x1);
    EXPECT_EQ(packet.length, 8u);
    EXPECT_EQ(packet.dbc, dbcBeforeStop % 256) << "a header-only packet does not advance the DBC";
}

TEST(RecordStream, InjectedFaultsShapeTheNextDataPacketOnly)
{
    struct Case {
        RecordFault fault;
        const char* name;
    };
    for (const Case& c : {Case{RecordFault::SkipCycle, "skip"}, Case{RecordFault::JumpDbc, "jump"},
                          Case{RecordFault::WrongDbs, "dbs"}, Case{RecordFault::RaggedLength, "ragged"},
                          Case{RecordFault::Oversize, "oversize"}}) {
        SCOPED_TRACE(c.name);
        UnitRecordStream stream;
        // At 48000 Hz each packet has 6 frames, so a normal packet is 8 + 6 * 32 = 200 bytes.
        stream.Start({48000, 0x3F}); // 6 inputs: 8 quadlets a frame
        const Packet before = NextPacket(stream);
        stream.Inject(c.fault);
        const Packet faulty = NextPacket(stream);
        const Packet after = NextPacket(stream);
        const uint32_t dbc = before.dbc + FramesOf(before);
        switch (c.fault) {
        case RecordFault::SkipCycle:
            EXPECT_EQ(faulty.length, 0u);
            // The skipped packet's 6 frames still advance the DBC, so the next packet starts 6
            // past where it would have.
            EXPECT_EQ(after.dbc, (dbc + 6) % 256) << "the skipped frames are lost";
            break;
        case RecordFault::JumpDbc:
            EXPECT_EQ(faulty.dbc, (dbc + 3) % 256);
            break;
        case RecordFault::WrongDbs:
            // Only the header's DBS is wrong; the payload is still 6 frames of 8 quadlets.
            EXPECT_EQ(faulty.dbs, 9u);
            EXPECT_EQ(faulty.length, 8u + 6 * 8 * 4);
            break;
        case RecordFault::RaggedLength:
            EXPECT_EQ((faulty.length - 8) % 32, 4u);
            break;
        case RecordFault::Oversize:
            // The oversize payload exceeds the host's receive room, is still whole frames, and the
            // DBC continues after it as usual.
            EXPECT_GT(faulty.length - 8, sim::kHostReceiveRoom - 8);
            EXPECT_EQ((faulty.length - 8) % 32, 0u);
            EXPECT_EQ(after.dbc, (faulty.dbc + FramesOf(faulty)) % 256);
            break;
        default: break;
        }
        EXPECT_EQ(after.dbs, 8u);
        EXPECT_EQ(after.length, 8u + 6 * 32) << "the fault is gone after one packet";
    }
}

TEST(RecordStream, APpmStepChangesTheRateFromTheNextCycle)
{
    UnitRecordStream stream;
    stream.Start({96000, 0});
    for (int i = 0; i < 8000; ++i) {
        NextPacket(stream);
    }
    // At 96000 Hz and 0 ppm, 8000 cycles give exactly 12 frames each.
    EXPECT_EQ(stream.FramesSent(), 96000u);
    stream.SetPpm(-250);
    for (int i = 0; i < 8000; ++i) {
        NextPacket(stream);
    }
    // The second second must hold 96000 * (1 - 250e-6) = 95976 frames, within one frame, so the
    // new ppm took effect at once.
    EXPECT_NEAR(double(stream.FramesSent() - 96000), 96000 * (1 - 250e-6), 1.0);
}

TEST(UnitRecordStreamFiller, ChangesFromPassToPassAndKeepsItsIndex)
{
    // The second argument differs by 64, one full pass of the status table, so the words share
    // index 20 but must differ.
    const uint32_t a = sim::UnitRecordStream::FillerWord(20, 20);
    const uint32_t b = sim::UnitRecordStream::FillerWord(20, 20 + 64);
    EXPECT_NE(a, b);
    EXPECT_TRUE(sim::UnitRecordStream::IsFillerWord(20, a));
    EXPECT_TRUE(sim::UnitRecordStream::IsFillerWord(20, b));
    EXPECT_FALSE(sim::UnitRecordStream::IsFillerWord(21, a));
    // 0x12340014 carries index 20 in its low bits but is still not a filler word.
    EXPECT_FALSE(sim::UnitRecordStream::IsFillerWord(20, 0x12340014));
}
