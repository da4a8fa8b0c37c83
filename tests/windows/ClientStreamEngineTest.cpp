// The client stream engine on a device of its own: conversions, warm-up,
// positions and the converter delay, channel claims and the limits its
// callers are trusted to keep.
#include "busdriver/windows/ClientStreamConversions.h"
#include "busdriver/windows/ClientStreamEngine.h"
#include "busdriver/windows/SaturatingAdd.h"

#include "protocol/WdmAudioInterface.h"
#include "tests/windows/support/StreamEngineDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace protocol;
using windows::ClientStreamEngine;

// Words per half in the test device. Halves are assigned this size before a period writes their
// first frames.
constexpr uint32_t kHalfWords = wintest::StreamEngineDevice::kHalfWords;

// One period notice as recorded. Direction is 0 for render and 1 for capture, as the notice {8, 1}
// from capture stream 8 shows.
struct Notice {
    uint32_t index;
    uint32_t direction;
    bool operator==(const Notice&) const = default;
};

// Collects what the engine calls back with. The context is the Recorder pointer passed to
// RegisterCallbacks.
struct Recorder {
    std::vector<Notice> mNotices;
    std::vector<uint32_t> mMidi;
    static NtStatus Period(void* context, uint32_t index, uint32_t direction)
    {
        static_cast<Recorder*>(context)->mNotices.push_back({index, direction});
        return kStatusSuccess;
    }
    static NtStatus Midi(void* context, uint32_t* event)
    {
        static_cast<Recorder*>(context)->mMidi.push_back(*event);
        return kStatusSuccess;
    }
};

// Holds a test device, an engine built on it, a recorder, and one ring per stream slot. The device
// is declared first, so it exists before the engine is constructed with it.
struct Bench {
    Bench()
    {
        engine.Init();
        engine.RegisterCallbacks(&recorder, Recorder::Midi, Recorder::Period);
    }
    // A stream with a ring of its own, stopped, paused and run as the WDM driver does.
    std::vector<uint8_t>& Start(uint32_t index, bool capture, StreamFormatCode format, uint32_t ringBytes = 4096)
    {
        // The ring is picked by slot and zeroed to the requested size. It is registered before any
        // state change, so the run that follows has a ring to use.
        std::vector<uint8_t>& ring = rings[StreamSlot(index, capture ? 1 : 0)];
        ring.assign(ringBytes, 0);
        engine.SetStreamBuffer(index, capture, ring.data(), ringBytes);
        engine.SetStreamState(index, capture, STREAM_STOP);
        engine.SetStreamState(index, capture, STREAM_PAUSE);
        // Capture streams carry STREAM_CAPTURE in the format code. The format is set while paused,
        // before RUN.
        engine.SetStreamFormat(index, format | (capture ? STREAM_CAPTURE : 0));
        engine.SetStreamState(index, capture, STREAM_RUN);
        return ring;
    }
    // Writes only the outputs the engine has claimed, and marks none as shared, so no output is
    // mixed.
    void Period(uint32_t half = 0) { engine.ProcessWdmPeriod(half, engine.OutputChannels(), 0); }

    wintest::StreamEngineDevice device;
    ClientStreamEngine engine{device};
    Recorder recorder;
    std::vector<uint8_t> rings[kWdmStreamSlots];
};


// ---- Conversions ----

TEST(ClientStreamConversions, EachWidthWidensAndNarrowsBothWays)
{
    // Ring bytes are little-endian, and the 32-bit sample holds them at the top. For example,
    // {0x34, 0x12} widens to 0x12340000.
    const struct Case {
        uint32_t bytes;
        std::vector<uint8_t> ring;
        uint32_t sample;
    } cases[] = {
        {2, {0x34, 0x12}, 0x12340000},
        {2, {0x00, 0x80}, 0x80000000},
        {2, {0xFF, 0xFF}, 0xFFFF0000},
        {3, {0x56, 0x34, 0x12}, 0x12345600},
        {3, {0x01, 0x00, 0x80}, 0x80000100},
        {4, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {4, {0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows::WidenSample(c.ring.data(), c.bytes), c.sample) << c.bytes;
        uint8_t narrowed[4] = {};
        // The low bits that the narrower form has no room for are dropped.
        windows::NarrowSample(c.sample | 0xFF >> (8 * (c.bytes - 2)), narrowed, c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(narrowed, narrowed + c.bytes), c.ring) << c.bytes;
    }
}

TEST(ClientStreamConversions, TheSaturatingAddSticksAtTheEndsOfTheRange)
{
    // The last row adds the two extremes. Their true sum, -1, is in range, so it comes back
    // unclamped.
    const struct {
        int32_t a, b, sum;
    } rows[] = {
        {5, 7, 12},
        {0x7FFFFFFF, 1, 0x7FFFFFFF},
        {0x40000000, 0x40000000, 0x7FFFFFFF},
        {int32_t(0x80000000), -1, int32_t(0x80000000)},
        {int32_t(0xC0000000), int32_t(0xC0000000), int32_t(0x80000000)},
        {0x7FFFFFFF, int32_t(0x80000000), -1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(windows::SaturatingAdd(row.a, row.b), row.sum) << row.a << " + " << row.b;
    }
}

// Every format, every start offset within two frames of the ring's end,
// both directions, against a per-byte masked reference; guard bytes around
// the ring stay untouched.
TEST(ClientStreamConversions, NearTheRingsEndEveryByteWrapsOnItsOwn)
{
    constexpr uint32_t kRing = 256;
    constexpr uint32_t kGuard = 16;
    constexpr uint32_t kFrames = 9;
    for (uint32_t sampleBytes : {2u, 3u, 4u}) {
        for (uint32_t streamChannels : {1u, 2u}) {
            const uint32_t frameBytes = sampleBytes * streamChannels;
            // Start offsets run from two frames before the end to one frame past it. Offsets of
            // kRing or more wrap through the mask. For 24-bit stereo, with 6-byte frames, that is
            // 244 to 261.
            for (uint32_t offset = kRing - 2 * frameBytes; offset < kRing + frameBytes; ++offset) {
                for (uint32_t k = 0; k < streamChannels; ++k) {
                    const std::string what = std::to_string(sampleBytes) + " bytes, " + std::to_string(streamChannels) +
                                             " channels, offset " + std::to_string(offset) + ", channel " + std::to_string(k);
                    std::vector<uint8_t> memory(kRing + 2 * kGuard, 0xEE);
                    uint8_t* ring = memory.data() + kGuard;
                    for (uint32_t i = 0; i < kRing; ++i) {
                        // Each position holds a byte that varies with its index, so a byte taken
                        // from the wrong place shows.
                        ring[i] = uint8_t(i * 7 + 3);
                    }
                    // A channel view of the ring: the base, the mask, the start offset, the frame
                    // size, the sample size and the channel within the frame.
                    const windows::RingChannel channel{ring, kRing - 1, offset, frameBytes, sampleBytes, k};
                    std::vector<uint32_t> rendered(kFrames, 0);
                    windows::RenderRingChannel(channel, kFrames, rendered.data(), false);
                    std::vector<uint32_t> samples(kFrames);
                    for (uint32_t i = 0; i < kFrames; ++i) {
                        uint8_t bytes[4] = {};
                        for (uint32_t b = 0; b < sampleBytes; ++b) {
                            // The reference wraps every byte on its own. A sample may therefore
                            // start just before the end and finish at the ring's start.
                            bytes[b] = ring[(offset + i * frameBytes + k * sampleBytes + b) & (kRing - 1)];
                        }
                        EXPECT_EQ(rendered[i], windows::WidenSample(bytes, sampleBytes)) << what << ", frame " << i;
                        // Each frame gets a different capture sample: 0x01020304, 0x02040608, and
                        // so on.
                        samples[i] = 0x01020304u * (i + 1);
                    }
                    // The expected image is the ring as it stands, with the narrowed capture bytes
                    // laid over it. No other byte may change.
                    std::vector<uint8_t> expected(ring, ring + kRing);
                    for (uint32_t i = 0; i < kFrames; ++i) {
                        uint8_t bytes[4];
                        windows::NarrowSample(samples[i], bytes, sampleBytes);
                        for (uint32_t b = 0; b < sampleBytes; ++b) {
                            expected[(offset + i * frameBytes + k * sampleBytes + b) & (kRing - 1)] = bytes[b];
                        }
                    }
                    windows::CaptureRingChannel(channel, kFrames, samples.data());
                    EXPECT_EQ(std::vector<uint8_t>(ring, ring + kRing), expected) << what;
                    // The guards on both sides must still hold 0xEE after both render and capture.
                    for (uint32_t g = 0; g < kGuard; ++g) {
                        ASSERT_EQ(memory[g], 0xEE) << what;
                        ASSERT_EQ(memory[kGuard + kRing + g], 0xEE) << what;
                    }
                }
            }
        }
    }
}

namespace {

struct ConversionCase {
    const char* name;
    uint32_t sampleBytes;
    uint32_t streamChannels;
    uint32_t ringBytes;
};

class ConversionWidth : public testing::TestWithParam<ConversionCase> {};

} // namespace

// Each width's word conversions, the portable set's and the chosen set's,
// against the byte-by-byte reference, over random samples, random offsets,
// every channel of the frame, plain and mixed, in rings the period runs past
// the end of (many times over), a ring it runs inside, and one whose size is
// no power of two; guard bytes stay untouched.
TEST_P(ConversionWidth, MovesWhatTheByteWalkMoves)
{
    const ConversionCase c = GetParam();
    constexpr uint32_t kGuard = 16;
    const uint32_t frameBytes = c.sampleBytes * c.streamChannels;
    // For rings of 96 or 100 bytes, this mask is not all ones. A masked index still never exceeds
    // the mask, so it stays inside the ring. The reference uses the same mask.
    const uint32_t mask = c.ringBytes - 1;
    // A fixed seed for each case makes every failure reproducible.
    std::mt19937 rng(c.sampleBytes * 1000 + c.streamChannels * 100 + c.ringBytes);
    for (const windows::ConversionSet* set : {&windows::PortableConversions(), &windows::ChosenConversions()}) {
        for (uint32_t frames : {1u, 2u, 7u, 64u, 2048u}) {
            for (int trial = 0; trial < 4; ++trial) {
                // In trial 0, frame 0 ends one byte before the end, so frame 1 straddles it. Other
                // trials start anywhere up to twice the ring, so the start itself must be masked.
                const uint32_t offset = trial == 0 ? c.ringBytes - frameBytes - 1 : uint32_t(rng()) % (2 * c.ringBytes);
                for (uint32_t k = 0; k < c.streamChannels; ++k) {
                    SCOPED_TRACE(testing::Message() << set->mName << ", " << frames << " frames, offset " << offset
                                                    << ", channel " << k);
                    std::vector<uint8_t> memory(c.ringBytes + 2 * kGuard);
                    for (auto& b : memory) {
                        b = uint8_t(rng());
                    }
                    uint8_t* ring = memory.data() + kGuard;
                    const windows::RingChannel channel{ring, mask, offset, frameBytes, c.sampleBytes, k};
                    auto byteAt = [&](uint32_t i, uint32_t b) -> uint8_t& {
                        return ring[(offset + i * frameBytes + k * c.sampleBytes + b) & mask];
                    };
                    std::vector<uint32_t> target(frames), mixed(frames);
                    std::vector<uint32_t> wantTarget(frames), wantMixed(frames);
                    for (uint32_t i = 0; i < frames; ++i) {
                        uint8_t bytes[4] = {};
                        for (uint32_t b = 0; b < c.sampleBytes; ++b) {
                            bytes[b] = byteAt(i, b);
                        }
                        // Full-range words already in the half, so the mix hits both saturation
                        // limits.
                        mixed[i] = uint32_t(rng());
                        wantTarget[i] = windows::WidenSample(bytes, c.sampleBytes);
                        wantMixed[i] = uint32_t(windows::SaturatingAdd(int32_t(mixed[i]), int32_t(wantTarget[i])));
                    }
                    // The same ring is rendered twice: once copied into target and once added into
                    // mixed.
                    windows::RenderRingChannel(*set, channel, frames, target.data(), false);
                    windows::RenderRingChannel(*set, channel, frames, mixed.data(), true);
                    ASSERT_EQ(target, wantTarget);
                    ASSERT_EQ(mixed, wantMixed);

                    std::vector<uint32_t> samples(frames);
                    for (auto& sample : samples) {
                        sample = uint32_t(rng());
                    }
                    // The expected image includes the guards. Positions are shifted by kGuard, so
                    // any write outside the ring breaks the comparison.
                    std::vector<uint8_t> wantMemory = memory;
                    for (uint32_t i = 0; i < frames; ++i) {
                        uint8_t bytes[4];
                        windows::NarrowSample(samples[i], bytes, c.sampleBytes);
                        for (uint32_t b = 0; b < c.sampleBytes; ++b) {
                            wantMemory[kGuard + ((offset + i * frameBytes + k * c.sampleBytes + b) & mask)] = bytes[b];
                        }
                    }
                    windows::CaptureRingChannel(*set, channel, frames, samples.data());
                    ASSERT_EQ(memory, wantMemory);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, ConversionWidth,
                         testing::Values(ConversionCase{"Bits16MonoSmallRing", 2, 1, 64},
                                         ConversionCase{"Bits16StereoSmallRing", 2, 2, 64},
                                         ConversionCase{"Bits16StereoLargeRing", 2, 2, 131072},
                                         ConversionCase{"Bits24MonoSmallRing", 3, 1, 64},
                                         ConversionCase{"Bits24StereoSmallRing", 3, 2, 64},
                                         ConversionCase{"Bits24SixChannels", 3, 6, 4096},
                                         ConversionCase{"Bits24StereoLargeRing", 3, 2, 131072},
                                         ConversionCase{"Bits32StereoSmallRing", 4, 2, 64},
                                         ConversionCase{"Bits32StereoLargeRing", 4, 2, 131072},
                                         ConversionCase{"Bits16RingOfNoPowerOfTwo", 2, 2, 96},
                                         ConversionCase{"Bits24RingOfNoPowerOfTwo", 3, 2, 100},
                                         ConversionCase{"Bits32RingOfNoPowerOfTwo", 4, 2, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stream 0 is stereo and writes outputs 0 and 1. With shared set, output 0 is named in the third
// mask and is mixed, while output 1 is still overwritten.
TEST(ClientStreamEngine, AStereoRenderStreamWritesItsOutputsAndMixesWhereAnotherClientWrites)
{
    for (bool shared : {false, true}) {
        Bench b;
        b.device.mPeriod = 4;
        std::vector<uint8_t>& ring = b.Start(0, false, STREAM_16BIT | 2);
        // The samples are interleaved left and right. Each widens by shifting up 16 bits: 0x1000
        // becomes 0x10000000 and -0x1000 becomes 0xF0000000.
        const int16_t samples[] = {0x1000, -0x1000, 0x7FFF, 0x0001, -0x8000, 0x0002, 0x0100, 0x0200};
        std::memcpy(ring.data(), samples, sizeof samples);
        b.device.Output(0, 1).assign(kHalfWords, 0x7FFF0000);
        b.device.Output(1, 1).assign(kHalfWords, 5);
        // A short period's warm-up plays from the ring at once.
        b.engine.ProcessWdmPeriod(1, shared ? 0x2 : 0x3, shared ? 0x1 : 0x0);
        // Only the first four words make up this four-frame period.
        const std::vector<uint32_t> left(b.device.Output(0, 1).begin(), b.device.Output(0, 1).begin() + 4);
        const std::vector<uint32_t> right(b.device.Output(1, 1).begin(), b.device.Output(1, 1).begin() + 4);
        if (shared) {
            // Over what the ASIO host left there: 0x7FFF0000 each.
            EXPECT_EQ(left, (std::vector<uint32_t>{0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF0000, 0x7FFFFFFF}));
        } else {
            EXPECT_EQ(left, (std::vector<uint32_t>{0x10000000, 0x7FFF0000, 0x80000000, 0x01000000}));
        }
        EXPECT_EQ(right, (std::vector<uint32_t>{0xF0000000, 0x00010000, 0x00020000, 0x02000000}));
    }
}

// Capture stream 8 takes inputs 16 and 17. Each sample keeps only its top bytes, stored
// little-endian and interleaved frame by frame.
TEST(ClientStreamEngine, CaptureNarrowsTheInputsIntoTheRing)
{
    for (uint32_t width : {STREAM_16BIT, STREAM_24BIT, STREAM_32BIT}) {
        Bench b;
        b.device.mPeriod = 2;
        std::vector<uint8_t>& ring = b.Start(8, true, width | 2, 64);
        b.device.Input(16, 0) = {0x11223344, 0x55667788};
        b.device.Input(17, 0) = {0x99AABBCC, 0xDDEEFF00};
        // Padding with zeros leaves the two frames the period reads at the front.
        b.device.Input(16, 0).resize(kHalfWords);
        b.device.Input(17, 0).resize(kHalfWords);
        b.Period(0);
        const uint32_t bytes = StreamSampleBytes(width);
        std::vector<uint8_t> expected;
        for (uint32_t sample : {0x11223344u, 0x99AABBCCu, 0x55667788u, 0xDDEEFF00u}) {
            for (uint32_t i = 0; i < bytes; ++i) {
                // For 16 bits, 0x11223344 gives the bytes 0x22 and 0x11.
                expected.push_back(uint8_t(sample >> (32 - 8 * bytes + 8 * i)));
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(ring.begin(), ring.begin() + expected.size()), expected) << bytes;
    }
}

// A format of 2 without a width flag still gives 8-byte frames. The ring's 0x55 bytes never reach
// output 4 of stream 2, which gets zeros over the 0x12345678 left there. As in the short-period
// timeline, the position counts two of three periods while the offset moves all three.
TEST(ClientStreamEngine, AFormatWithoutAWidthFlagIsNotConvertedButCountedAndItsOutputsSendSilence)
{
    Bench b;
    b.device.mPeriod = 4;
    std::vector<uint8_t>& ring = b.Start(2, false, 2);
    std::fill(ring.begin(), ring.end(), 0x55);
    b.device.Output(4, 0).assign(kHalfWords, 0x12345678);
    for (int i = 0; i < 3; ++i) {
        b.Period(0);
    }
    EXPECT_EQ(b.device.Output(4, 0)[0], 0u);
    EXPECT_EQ(b.engine.GetStreamPosition(2, false), 2 * 4 * 8u); // 8-byte frames, two periods counted
    EXPECT_EQ(b.engine.RenderOffset(2), 3 * 4 * 8u);
}

// A code without channels would give the running stream frames of no size:
// it is refused, and the stream goes on as if it had never come.
TEST(ClientStreamEngine, AFormatWithoutChannelsIsRefusedAndTheRunningStreamGoesOn)
{
    for (bool capture : {false, true}) {
        const StreamFormatCode direction = capture ? STREAM_CAPTURE : 0;
        // Runs the same two periods with and without the refused format request. The results must
        // match in ring, outputs and position.
        auto run = [&](bool refusedCode) {
            auto b = std::make_unique<Bench>();
            std::vector<uint8_t>& ring = b->Start(0, capture, STREAM_24BIT | 2, 32);
            // Ring and inputs hold distinct counting values, so any different conversion would
            // change the ring or the outputs.
            std::iota(ring.begin(), ring.end(), uint8_t(1));
            for (uint32_t channel : {0u, 1u}) {
                std::iota(b->device.Input(channel, 0).begin(), b->device.Input(channel, 0).end(), channel << 24);
            }
            if (refusedCode) {
                EXPECT_FALSE(b->engine.SetStreamFormat(0, STREAM_16BIT | direction));
            }
            // The second period counts the render stream's first frames too.
            b->Period();
            b->Period();
            return b;
        };
        const std::unique_ptr<Bench> refused = run(true);
        const std::unique_ptr<Bench> plain = run(false);
        const uint32_t slot = StreamSlot(0, capture ? 1 : 0);
        EXPECT_EQ(refused->rings[slot], plain->rings[slot]) << capture;
        for (uint32_t channel : {0u, 1u}) {
            EXPECT_EQ(refused->device.Output(channel, 0), plain->device.Output(channel, 0)) << capture;
        }
        EXPECT_EQ(refused->engine.GetStreamPosition(0, capture), plain->engine.GetStreamPosition(0, capture)) << capture;
        // A nonzero position keeps the equality above from passing as 0 == 0.
        EXPECT_NE(plain->engine.GetStreamPosition(0, capture), 0u) << capture;
    }
}

// ---- Warm-up ----

struct PeriodRow {
    uint32_t state;
    uint32_t position; // bytes
    uint32_t offset;
    // Number of period notices received so far.
    size_t notices;
    // Whether output 0's first word is zero after being refilled with 0xABCDEF01 before each
    // period.
    bool silent;
};

// One 32-bit stereo render stream (8-byte frames) is run for the given number of periods. After
// each one, the engine's state, position and offset are recorded, along with the notice count and
// whether output 0 was silenced. The ring holds 0x11 bytes, so a word read from it is never zero.
std::vector<PeriodRow> Timeline(uint32_t period, uint32_t periods)
{
    Bench b;
    b.device.mPeriod = period;
    std::vector<uint8_t>& ring = b.Start(0, false, STREAM_32BIT | 2, 65536);
    std::fill(ring.begin(), ring.end(), 0x11);
    std::vector<PeriodRow> rows;
    for (uint32_t p = 0; p < periods; ++p) {
        b.device.Output(0, 0).assign(kHalfWords, 0xABCDEF01);
        b.Period(0);
        rows.push_back({b.engine.StateOf(0), b.engine.GetStreamPosition(0, false), b.engine.RenderOffset(0), b.recorder.mNotices.size(),
                        b.device.Output(0, 0)[0] == 0});
    }
    return rows;
}

TEST(ClientStreamEngine, ALongPeriodPlaysSilenceFirstThenTwoWarmUpPeriodsFromTheRing)
{
    // One 512-frame period is 4096 bytes.
    const uint32_t f = 512 * 8;
    // The first period plays silence but counts its frames and notifies. From then on, the offset
    // trails the position by one period.
    const std::vector<PeriodRow> expected = {
        {STREAM_WARMUP2, f, 0, 1, true},
        {STREAM_WARMUP3, 2 * f, f, 2, false},
        {STREAM_RUN, 3 * f, 2 * f, 3, false},
        {STREAM_RUN, 4 * f, 3 * f, 4, false},
    };
    const std::vector<PeriodRow> rows = Timeline(512, 4);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].state, expected[i].state) << i;
        EXPECT_EQ(rows[i].position, expected[i].position) << i;
        EXPECT_EQ(rows[i].offset, expected[i].offset) << i;
        EXPECT_EQ(rows[i].notices, expected[i].notices) << i;
        EXPECT_EQ(rows[i].silent, expected[i].silent) << i;
    }
}

TEST(ClientStreamEngine, AShortPeriodAdvancesFirstWithoutACallback)
{
    // One 256-frame period is 2048 bytes.
    const uint32_t f = 256 * 8;
    // A short period plays from the ring at once. It moves the offset without counting or
    // notifying, so from then on the offset leads the position by one period.
    const std::vector<PeriodRow> expected = {
        {STREAM_WARMUP3, 0, f, 0, false},
        {STREAM_RUN, f, 2 * f, 1, false},
        {STREAM_RUN, 2 * f, 3 * f, 2, false},
    };
    const std::vector<PeriodRow> rows = Timeline(256, 3);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].state, expected[i].state) << i;
        EXPECT_EQ(rows[i].position, expected[i].position) << i;
        EXPECT_EQ(rows[i].offset, expected[i].offset) << i;
        EXPECT_EQ(rows[i].notices, expected[i].notices) << i;
        EXPECT_FALSE(rows[i].silent) << i;
    }
}

TEST(ClientStreamEngine, WhileOneRenderStreamWarmsUpTheOthersAndCaptureHoldTheirPlace)
{
    Bench b;
    b.device.mPeriod = 256;
    b.Start(0, false, STREAM_16BIT | 2);
    b.Start(8, true, STREAM_16BIT | 2);
    for (int i = 0; i < 3; ++i) {
        b.Period();
    }
    // The two streams' places after three periods. Both must stay where they are while stream 1
    // warms up.
    const uint32_t position = b.engine.GetStreamPosition(0, false);
    const uint32_t offset = b.engine.RenderOffset(0);
    const uint32_t capture = b.engine.GetStreamPosition(8, true);
    b.recorder.mNotices.clear();
    b.Start(1, false, STREAM_16BIT | 2);
    b.Period();
    EXPECT_EQ(b.engine.GetStreamPosition(0, false), position);
    EXPECT_EQ(b.engine.RenderOffset(0), offset);
    EXPECT_EQ(b.engine.GetStreamPosition(8, true), capture);
    // The capture offset is the position reduced to the 4096-byte ring that Start gives by
    // default.
    EXPECT_EQ(b.engine.CaptureOffset(8), capture % 4096);
    EXPECT_EQ(b.recorder.mNotices, std::vector<Notice>{}); // the new stream's first short period does not notify
    b.Period();
    EXPECT_EQ(b.recorder.mNotices, (std::vector<Notice>{{1, 0}}));
    b.Period();
    // The third period notifies all three streams: render streams in index order, then capture.
    // Across the three periods, stream 0 moved exactly one period of 4-byte frames.
    EXPECT_EQ(b.recorder.mNotices, (std::vector<Notice>{{1, 0}, {0, 0}, {1, 0}, {8, 1}}));
    EXPECT_EQ(b.engine.GetStreamPosition(0, false), position + 256 * 4);
}

// ---- Positions and the converter delay ----

TEST(ClientStreamEngine, PositionsAndTheConverterDelayFollowTheStateSequence)
{
    // The steps a case can take. Run16 and Run24 set a stereo format of that width and then ask
    // for RUN.
    enum Step { Stop, Pause, Run16, Run24, Period };
    const struct Case {
        const char* name;
        bool delay;
        uint32_t index;
        std::vector<Step> steps;
        uint32_t offset;
        uint32_t position;
    } cases[] = {
        {.name = "a slot's first stream: the offset comes with its format", .delay = true, .index = 0,
         .steps = {Stop, Pause, Run16}, .offset = 80 * 4, .position = 0},
        {.name = "switch off", .delay = false, .index = 0, .steps = {Stop, Pause, Run16},
         .offset = 0, .position = 0},
        {.name = "index 4 has no delay", .delay = true, .index = 4, .steps = {Stop, Pause, Run16},
         .offset = 0, .position = 0},
        {.name = "a 24-bit stream after a 16-bit one", .delay = true, .index = 0,
         .steps = {Stop, Pause, Run16, Period, Stop, Pause, Run24},
         .offset = 80 * 6, .position = 0},
        {.name = "pause then run keeps the position", .delay = true, .index = 0,
         .steps = {Stop, Run16, Period, Period, Pause, Run16},
         .offset = 80 * 4 + 2 * 64 * 4, .position = 64 * 4},
        {.name = "stop resets the position", .delay = true, .index = 0, .steps = {Stop, Run16, Period, Period, Stop},
         .offset = 80 * 4, .position = 0},
        {.name = "a run after a stop through a pause sets the offset again", .delay = true, .index = 0,
         .steps = {Run16, Period, Stop, Pause, Run24},
         .offset = 80 * 6, .position = 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.device.mPeriod = 64;
        // The device's mDelay switch. In the cases below, the delay adds 80 frames to the offset:
        // 320 bytes for 16-bit stereo and 480 for 24-bit stereo.
        b.device.mDelay = c.delay;
        // A local ring rather than Bench::Start, so each case chooses its own sequence of states.
        std::vector<uint8_t> ring(65536);
        b.engine.SetStreamBuffer(c.index, false, ring.data(), uint32_t(ring.size()));
        for (Step step : c.steps) {
            switch (step) {
            case Stop: b.engine.SetStreamState(c.index, false, STREAM_STOP); break;
            case Pause: b.engine.SetStreamState(c.index, false, STREAM_PAUSE); break;
            case Run16:
            case Run24:
                b.engine.SetStreamFormat(c.index, (step == Run16 ? STREAM_16BIT : STREAM_24BIT) | 2);
                b.engine.SetStreamState(c.index, false, STREAM_RUN);
                break;
            case Period: b.Period(); break;
            }
        }
        // In the pause case, two 64-frame periods move the offset by 512 bytes but the position by
        // only 256. A stop brings the offset back to 80 frames and the position to 0.
        EXPECT_EQ(b.engine.RenderOffset(c.index), c.offset) << c.name;
        EXPECT_EQ(b.engine.GetStreamPosition(c.index, false), c.position) << c.name;
    }
}

TEST(ClientStreamEngine, AResumeKeepsTheDistanceBetweenThePositionAndTheRingOffset)
{
    for (uint32_t period : {256u, 1024u}) {
        Bench b;
        b.device.mPeriod = period;
        const uint32_t ringBytes = 65536;
        b.Start(0, false, STREAM_16BIT | 2, ringBytes);
        b.Start(8, true, STREAM_16BIT | 2, ringBytes);
        // Unsigned subtraction, masked by the power-of-two ring size, gives the forward distance
        // even after either value wraps.
        auto distance = [&] { return (b.engine.GetStreamPosition(0, false) - b.engine.RenderOffset(0)) & (ringBytes - 1); };
        for (int i = 0; i < 8; ++i) {
            b.Period();
        }
        // Eight periods are well past any warm-up at either period length. Each resume below must
        // keep this distance.
        const uint32_t started = distance();
        for (int round = 1; round <= 12; ++round) {
            b.engine.SetStreamState(0, false, STREAM_PAUSE);
            b.Period();
            b.engine.SetStreamState(0, false, STREAM_RUN);
            for (int i = 0; i < 8; ++i) {
                b.Period();
            }
            ASSERT_EQ(distance(), started) << period << " frames, resume " << round;
        }
    }
}

// ---- Claims ----

TEST(ClientStreamEngine, ASlotGivesBackExactlyWhatItsRunClaimed)
{
    Bench b;
    b.Start(3, false, STREAM_16BIT | 2);
    // Stream 3 holds outputs 6 and 7, so the engine's output mask is bits 6 and 7: 0xC0.
    EXPECT_EQ(b.device.mOutputUses[6], 1);
    EXPECT_EQ(b.device.mOutputUses[7], 1);
    EXPECT_EQ(b.engine.OutputChannels(), 0xC0u);
    // Repeated while warming up: claimed once.
    b.engine.SetStreamState(3, false, STREAM_RUN);
    EXPECT_EQ(b.device.mOutputUses[6], 1);
    b.engine.SetStreamState(3, false, STREAM_PAUSE);
    EXPECT_TRUE(b.device.UsesAtBase());
    EXPECT_EQ(b.engine.OutputChannels(), 0u);
    // A format changed while paused: the release still gives back what was held.
    b.engine.SetStreamState(3, false, STREAM_RUN);
    b.engine.SetStreamFormat(3, STREAM_16BIT | 1);
    b.engine.SetStreamState(3, false, STREAM_STOP);
    EXPECT_TRUE(b.device.UsesAtBase());

    // A capture slot keeps its warm-up state: a second RUN still claims once.
    b.Start(8, true, STREAM_24BIT | 2);
    b.engine.SetStreamState(8, true, STREAM_RUN);
    EXPECT_EQ(b.device.mInputUses[16], 1);
    EXPECT_EQ(b.engine.InputChannels(), 0x30000u);
    b.engine.SetStreamState(8, true, STREAM_STOP);
    b.engine.SetStreamState(8, true, STREAM_STOP);
    EXPECT_TRUE(b.device.UsesAtBase());
}

TEST(ClientStreamEngine, TheFirstStreamAndTheLastRefreshTheEnablesOnceEach)
{
    Bench b;
    std::vector<uint8_t> ring(4096);
    for (uint32_t index : {0u, 1u}) {
        b.engine.SetStreamBuffer(index, false, ring.data(), 4096);
        b.engine.SetStreamFormat(index, STREAM_16BIT | 2);
    }
    b.engine.SetStreamState(0, false, STREAM_RUN);
    // The engine is active as soon as one stream runs, and stays active until the last one pauses.
    EXPECT_TRUE(b.engine.Active());
    b.engine.SetStreamState(1, false, STREAM_RUN);
    b.engine.SetStreamState(0, false, STREAM_PAUSE);
    EXPECT_TRUE(b.engine.Active());
    // Refreshes are counted only on the first run and on the last pause. The second run and the
    // first pause add none.
    EXPECT_EQ(b.device.mRefreshes, 1);
    b.engine.SetStreamState(1, false, STREAM_PAUSE);
    EXPECT_FALSE(b.engine.Active());
    EXPECT_EQ(b.device.mRefreshes, 2);
    EXPECT_EQ(b.device.mChanged, 4);
}

TEST(ClientStreamEngine, AMonoStreamHoldsItsPairAndTheUnwrittenChannelSendsSilence)
{
    Bench b;
    b.device.mPeriod = 8;
    // A mono stream at index 1 still claims outputs 2 and 3 (mask 0xC). Its 0x2222 samples widen
    // to 0x22220000 on output 2.
    std::vector<uint8_t>& ring = b.Start(1, false, STREAM_16BIT | 1);
    std::fill(ring.begin(), ring.end(), 0x22);
    // What another client left in output 3's half.
    b.device.Output(3, 0).assign(kHalfWords, 0x5A5A5A5A);
    EXPECT_EQ(b.engine.OutputChannels(), 0xCu);
    b.Period(0);
    EXPECT_EQ(b.device.Output(2, 0)[0], 0x22220000u);
    EXPECT_EQ(std::vector<uint32_t>(b.device.Output(3, 0).begin(), b.device.Output(3, 0).begin() + 8), std::vector<uint32_t>(8, 0));
    EXPECT_EQ(b.device.Output(3, 0)[8], 0x5A5A5A5Au); // only the period's frames
}

// ---- Rings and limits ----

TEST(ClientStreamEngine, EachRingOfAnIndexKeepsItsOwnSize)
{
    Bench b;
    b.device.mPeriod = 2048;
    // Exactly the size registered: a read past either ring's end is caught.
    std::vector<uint8_t> render(65536, 0x33);
    // Capture ring of 131072 bytes. At 16384 bytes a period, the render ring wraps every 4 periods
    // and the capture ring every 8.
    std::vector<uint8_t> capture(131072, 0);
    b.engine.SetStreamBuffer(0, false, render.data(), uint32_t(render.size()));
    b.engine.SetStreamBuffer(0, true, capture.data(), uint32_t(capture.size()));
    b.engine.SetStreamFormat(0, STREAM_32BIT | 2);
    b.engine.SetStreamFormat(0, STREAM_CAPTURE | STREAM_32BIT | 2);
    b.engine.SetStreamState(0, false, STREAM_RUN);
    b.engine.SetStreamState(0, true, STREAM_RUN);
    for (int p = 0; p < 20; ++p) {
        // Alternates the halves, so the last period, number 19, writes half 1. That is the half
        // checked below.
        b.Period(uint32_t(p & 1));
        EXPECT_LT(b.engine.RenderOffset(0), render.size());
        EXPECT_LT(b.engine.CaptureOffset(0), capture.size());
    }
    EXPECT_EQ(b.device.Output(0, 1)[0], 0x33333333u);
    // 17 periods of 16384 bytes is 278528. Reduced by the 131072-byte ring, that leaves 16384.
    EXPECT_EQ(b.engine.CaptureOffset(0), (17 * 2048 * 8) % 131072u); // 20 periods, three of them warming up
}

TEST(ClientStreamEngine, RequestsOutsideTheLimitsChangeNothing)
{
    Bench b;
    std::vector<uint8_t> ring(4096);
    const struct Case {
        const char* name;
        uint32_t index;
        StreamFormatCode format;
    } cases[] = {
        {"device index 34", 34, STREAM_16BIT | 2},
        {"device index 1000", 1000, STREAM_16BIT | 2},
        {"a pair past channel 17", 9, STREAM_16BIT | 2},
        {"a wide stream below index 17", 16, STREAM_16BIT | 4},
        {"a wide stream past channel 17", 18, STREAM_16BIT | 12},
        {"a wide stream far out", 20, STREAM_16BIT | 8},
    };
    // The same engine is reused for every case. Each refused request must also leave no trace that
    // a later case could see.
    for (const Case& c : cases) {
        b.engine.SetStreamBuffer(c.index, false, ring.data(), 4096);
        b.engine.SetStreamFormat(c.index, c.format);
        b.engine.SetStreamState(c.index, false, STREAM_RUN);
        b.Period();
        EXPECT_EQ(b.engine.GetStreamPosition(c.index, false), 0u) << c.name;
        EXPECT_FALSE(b.engine.Active()) << c.name;
        EXPECT_EQ(b.engine.OutputChannels(), 0u) << c.name;
        EXPECT_TRUE(b.device.UsesAtBase()) << c.name;
        EXPECT_TRUE(b.recorder.mNotices.empty()) << c.name;
    }
    // No slot ever left STOP, including the slots the refused indices would fall in.
    for (uint32_t slot = 0; slot < kWdmStreamSlots; ++slot) {
        EXPECT_EQ(b.engine.StateOf(slot), STREAM_STOP) << slot;
    }
}

TEST(ClientStreamEngine, AStreamWithoutARingIsCountedAndAChannelWithoutHalvesSkipped)
{
    Bench b;
    b.device.mPeriod = 256;
    // With the device's mWithoutHalves set, the period still counts and notifies the stream. The
    // 256-frame stream has no ring, and after its first short period the position counts one
    // period of 4-byte frames.
    b.device.mWithoutHalves = 1;
    b.engine.SetStreamFormat(0, STREAM_16BIT | 2);
    b.engine.SetStreamState(0, false, STREAM_RUN);
    b.Period();
    b.Period();
    EXPECT_EQ(b.engine.GetStreamPosition(0, false), 256 * 4u);
    EXPECT_EQ(b.recorder.mNotices, (std::vector<Notice>{{0, 0}}));
    b.engine.SetStreamState(0, false, STREAM_STOP);

    // After a stop and a start with a ring, the same slot plays normally: the 0x4444 samples widen
    // to 0x44440000.
    std::vector<uint8_t>& ring = b.Start(0, false, STREAM_16BIT | 2);
    std::fill(ring.begin(), ring.end(), 0x44);
    b.Period();
    EXPECT_EQ(b.device.Output(0, 0)[0], 0x44440000u);
}

TEST(ClientStreamEngine, MidiInputReachesTheRegisteredCallbackOnly)
{
    Bench b;
    b.engine.DeliverMidiInput(0x09903C40);
    // Registering null callbacks drops the later event, so only the first event is recorded.
    b.engine.RegisterCallbacks(nullptr, nullptr, nullptr);
    b.engine.DeliverMidiInput(0x09803C00);
    EXPECT_EQ(b.recorder.mMidi, std::vector<uint32_t>{0x09903C40});
}

} // namespace
