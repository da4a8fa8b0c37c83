// Format validation and the wave pins' intersection: tables of formats and
// client ranges, and random client ranges whose every proposal validates
// and lies within the client's range.
#include "platform/portcls/TestAudioEngine.h"
#include "wdm/WaveFilter.h"
#include "wdm/WaveFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace portcls;

// The first data range of the full wave filter's render pin. It is the template for every client
// range and the pin's own range in each intersection call.
const KSDATARANGE& PcmRange() { return *wdm::FullWaveFilter().Pins[wdm::kWaveRenderPin].KsPinDescriptor.DataRanges[0]; }

// One validation row: the format FormatBytes builds, an edit that then changes one field of the
// record, and the status ValidateFormat must return.
struct FormatCase {
    const char* name;
    WaveFormat format;
    void (*edit)(KSDATAFORMAT_WAVEFORMATEXTENSIBLE&);
    kernel::NTSTATUS status;
};

void None(KSDATAFORMAT_WAVEFORMATEXTENSIBLE&) {}

// Accepted rows use widths 16, 24 and 32 with one or two channels at 44100, 48000 and 96000;
// widths 20 and 8, three channels and 32000 are refused. The size rows set FormatSize one byte
// below the 64-byte KSDATAFORMAT plus WAVEFORMATEX (64 + 18 = 82) or plus WAVEFORMATEXTENSIBLE (64
// + 40 = 104). cbSize 21 is one below the 22 extensible bytes.
const FormatCase kFormats[] = {
    {"Pcm16Stereo", {48000, 16, 2, false}, None, kernel::STATUS_SUCCESS},
    {"Pcm24Mono", {44100, 24, 1, false}, None, kernel::STATUS_SUCCESS},
    {"Extensible32", {96000, 32, 2, true}, None, kernel::STATUS_SUCCESS},
    {"Width20", {48000, 20, 2, false}, None, kernel::STATUS_INVALID_PARAMETER},
    {"Width8", {48000, 8, 2, false}, None, kernel::STATUS_INVALID_PARAMETER},
    {"ThreeChannels", {48000, 16, 3, false}, None, kernel::STATUS_INVALID_PARAMETER},
    {"Rate32000", {32000, 16, 2, false}, None, kernel::STATUS_INVALID_PARAMETER},
    {"OtherTag", {48000, 16, 2, false}, [](auto& f) { f.WaveFormatExt.Format.wFormatTag = 3; }, kernel::STATUS_INVALID_PARAMETER},
    {"OtherMajor", {48000, 16, 2, false}, [](auto& f) { f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_MUSIC; }, kernel::STATUS_INVALID_PARAMETER},
    {"ShortFormat", {48000, 16, 2, false}, [](auto& f) { f.DataFormat.FormatSize = 81; }, kernel::STATUS_INVALID_PARAMETER},
    {"ShortExtensible", {48000, 16, 2, true}, [](auto& f) { f.DataFormat.FormatSize = 103; }, kernel::STATUS_INVALID_PARAMETER},
    {"MonoWithStereoMask", {48000, 16, 1, true}, [](auto& f) { f.WaveFormatExt.dwChannelMask = 3; }, kernel::STATUS_INVALID_PARAMETER},
    {"SmallCbSize", {48000, 16, 2, true}, [](auto& f) { f.WaveFormatExt.Format.cbSize = 21; }, kernel::STATUS_INVALID_PARAMETER},
    {"ExtensibleOtherSub", {48000, 16, 2, true}, [](auto& f) { f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG; },
     kernel::STATUS_INVALID_PARAMETER},
};

class WaveFormatValidation : public testing::TestWithParam<FormatCase> {};

TEST_P(WaveFormatValidation, AcceptsOnlyWhatTheStreamsCanRun)
{
    const FormatCase& c = GetParam();
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE record{};
    const std::vector<uint8_t> bytes = FormatBytes(c.format);
    // Copies the built bytes into a zeroed record so the edit can change a field by name.
    std::memcpy(&record, bytes.data(), bytes.size());
    c.edit(record);
    // The validation sees only the bytes FormatSize covers.
    std::vector<uint8_t> exact(record.DataFormat.FormatSize);
    std::memcpy(exact.data(), &record, exact.size());
    wdm::StreamShape shape;
    // shape is compared only for accepted rows, where validation fills it from the format.
    EXPECT_EQ(wdm::ValidateFormat(reinterpret_cast<const KSDATAFORMAT*>(exact.data()), &shape), c.status);
    if (c.status == kernel::STATUS_SUCCESS) {
        EXPECT_EQ(shape.rate, c.format.rate);
        EXPECT_EQ(shape.bits, c.format.bits);
        EXPECT_EQ(shape.channels, c.format.channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveFormatValidation, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Starts from the pin's own range header so major format, subformat and specifier match, then sets
// the client's limits on channels, width and rate.
KSDATARANGE_AUDIO ClientRange(uint32_t channels, uint32_t minBits, uint32_t maxBits, uint32_t minHz, uint32_t maxHz)
{
    KSDATARANGE_AUDIO range{};
    range.DataRange = PcmRange();
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = minBits;
    range.MaximumBitsPerSample = maxBits;
    range.MinimumSampleFrequency = minHz;
    range.MaximumSampleFrequency = maxHz;
    return range;
}

// One intersection row: the pin asked, the client's range, the open-stream flags with the rate and
// width they run at, and the expected status and proposed shape.
struct IntersectionCase {
    const char* name;
    uint32_t pin;
    KSDATARANGE_AUDIO client;
    wdm::IntersectionState state;
    kernel::NTSTATUS status;
    uint32_t rate, bits, channels;
};

// In these rows the proposal takes the highest rate and width the client allows and at most two
// channels: 8000 to 50000 Hz yields 48000, widths 8 to 20 yield 16, eight channels yield 2. Pin 2
// finds no match while the first stream flag is set, and pin 0 while the second is. With only the
// first set, pin 0 follows its rate and width, proposing 48000 Hz at 24 bits though the client
// allows 96000 at 32.
const IntersectionCase kIntersections[] = {
    {.name = "Mono", .pin = 2, .client = ClientRange(1, 8, 32, 44100, 96000), .state = {},
     .status = kernel::STATUS_SUCCESS, .rate = 96000, .bits = 32, .channels = 1},
    {.name = "StereoCappedAtTwo", .pin = 2, .client = ClientRange(8, 16, 24, 44100, 48000), .state = {},
     .status = kernel::STATUS_SUCCESS, .rate = 48000, .bits = 24, .channels = 2},
    {.name = "RateBetweenTheFour", .pin = 2, .client = ClientRange(2, 16, 16, 8000, 50000), .state = {},
     .status = kernel::STATUS_SUCCESS, .rate = 48000, .bits = 16, .channels = 2},
    {.name = "WidthBelow16Raised", .pin = 0, .client = ClientRange(2, 8, 20, 44100, 44100), .state = {},
     .status = kernel::STATUS_SUCCESS, .rate = 44100, .bits = 16, .channels = 2},
    {.name = "NoWidthWithin", .pin = 2, .client = ClientRange(2, 8, 12, 44100, 96000), .state = {},
     .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
    {.name = "NoRateWithin", .pin = 2, .client = ClientRange(2, 16, 32, 50000, 80000), .state = {},
     .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
    {.name = "ZeroChannels", .pin = 2, .client = ClientRange(0, 16, 32, 44100, 96000), .state = {},
     .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
    {.name = "RenderTaken", .pin = 2, .client = ClientRange(2, 16, 32, 44100, 96000), .state = {{true, false}, 48000, 16},
     .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
    {.name = "CaptureTaken", .pin = 0, .client = ClientRange(2, 16, 32, 44100, 96000), .state = {{false, true}, 48000, 16},
     .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
    {.name = "CaptureFollowsRender", .pin = 0, .client = ClientRange(2, 16, 32, 44100, 96000),
     .state = {{true, false}, 48000, 24}, .status = kernel::STATUS_SUCCESS, .rate = 48000, .bits = 24, .channels = 2},
    {.name = "RenderRateOutsideClient", .pin = 0, .client = ClientRange(2, 16, 32, 88200, 96000),
     .state = {{true, false}, 48000, 16}, .status = STATUS_NO_MATCH, .rate = 0, .bits = 0, .channels = 0},
};

class WaveIntersection : public testing::TestWithParam<IntersectionCase> {};

TEST_P(WaveIntersection, ProposesAFormatThatOpensOrNoMatch)
{
    const IntersectionCase& c = GetParam();
    uint32_t length = 0;
    // A null buffer of length 0 asks only for the size: the call gives BUFFER_OVERFLOW and sets
    // length to the 104-byte extensible format, and 103 bytes gives BUFFER_TOO_SMALL. Both hold
    // even for rows that end in no match, so size is answered before matching.
    EXPECT_EQ(wdm::IntersectWaveRange(c.pin, &c.client.DataRange, &PcmRange(), 0, nullptr, &length, c.state), kernel::STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE));
    std::vector<uint8_t> small(103);
    EXPECT_EQ(wdm::IntersectWaveRange(c.pin, &c.client.DataRange, &PcmRange(), 103, small.data(), &length, c.state),
              kernel::STATUS_BUFFER_TOO_SMALL);
    std::vector<uint8_t> result(104);
    ASSERT_EQ(wdm::IntersectWaveRange(c.pin, &c.client.DataRange, &PcmRange(), 104, result.data(), &length, c.state), c.status);
    if (c.status != kernel::STATUS_SUCCESS) {
        return;
    }
    wdm::StreamShape shape;
    // The proposal must pass the same validation a client's format does, so whatever is offered
    // can be opened.
    ASSERT_EQ(wdm::ValidateFormat(reinterpret_cast<const KSDATAFORMAT*>(result.data()), &shape), kernel::STATUS_SUCCESS);
    EXPECT_EQ(shape.rate, c.rate);
    EXPECT_EQ(shape.bits, c.bits);
    EXPECT_EQ(shape.channels, c.channels);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
    std::memcpy(&format, result.data(), sizeof format);
    // Mono is placed on mask 4 and stereo on mask 3. SampleSize is one frame, channels times bytes
    // per sample: two channels at 24 bits give 2 * 24 / 8 = 6.
    EXPECT_EQ(format.WaveFormatExt.dwChannelMask, c.channels == 1 ? 4u : 3u);
    EXPECT_EQ(format.DataFormat.SampleSize, c.channels * c.bits / 8);
}

INSTANTIATE_TEST_SUITE_P(Ranges, WaveIntersection, testing::ValuesIn(kIntersections),
                         [](const testing::TestParamInfo<IntersectionCase>& info) { return std::string(info.param.name); });

// For pin 1 the analog range is copied as it stands, and the reported length is the 64-byte
// KSDATARANGE. An audio range with FormatSize 87 is refused with INVALID_PARAMETER.
TEST(WaveIntersection, BridgeRangesAreCopiedAndShortAudioRangesRefused)
{
    const KSDATARANGE& analog = wdm::AnalogRange();
    KSDATARANGE result{};
    uint32_t length = 0;
    EXPECT_EQ(wdm::IntersectWaveRange(1, &analog, &analog, sizeof result, &result, &length, {}), kernel::STATUS_SUCCESS);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(std::memcmp(&result, &analog, 64), 0);
    KSDATARANGE shortAudio = PcmRange();
    shortAudio.FormatSize = 87;
    std::vector<uint8_t> out(104);
    EXPECT_EQ(wdm::IntersectWaveRange(2, &shortAudio, &PcmRange(), 104, out.data(), &length, {}), kernel::STATUS_INVALID_PARAMETER);
}

TEST(WaveIntersection, EveryProposalForRandomClientRangesValidatesAndLiesWithinTheClientsRange)
{
    // A fixed seed draws the same 2000 rounds on every run, so the round number streamed after
    // each check identifies a failing case.
    std::mt19937 random(23);
    const auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    for (int round = 0; round < 2000; ++round) {
        uint32_t minBits = pick(0, 40);
        uint32_t minHz = pick(0, 120000);
        // Each maximum is the minimum plus a span, so no range is inverted. Zero channels, zero
        // widths and rates between or beyond the entries of kWaveRates are still drawn.
        const KSDATARANGE_AUDIO client = ClientRange(pick(0, 4), minBits, minBits + pick(0, 24), minHz, minHz + pick(0, 60000));
        wdm::IntersectionState state;
        // The first stream flag is set in about one round in four, with the current rate taken
        // from kWaveRates and a width of 16, 24 or 32 bits.
        state.streamExists[0] = pick(0, 3) == 0;
        state.currentRate = wdm::kWaveRates[pick(0, 3)];
        state.sampleBits = 16 + 8 * pick(0, 2);
        const uint32_t pin = pick(0, 1) == 0 ? 0 : 2;
        std::vector<uint8_t> result(104);
        uint32_t length = 0;
        // Rounds with no proposal are skipped; only proposals are checked against validation and
        // the client's limits.
        if (wdm::IntersectWaveRange(pin, &client.DataRange, &PcmRange(), 104, result.data(), &length, state) != kernel::STATUS_SUCCESS) {
            continue;
        }
        wdm::StreamShape shape;
        ASSERT_EQ(wdm::ValidateFormat(reinterpret_cast<const KSDATAFORMAT*>(result.data()), &shape), kernel::STATUS_SUCCESS) << round;
        EXPECT_LE(shape.channels, client.MaximumChannels) << round;
        EXPECT_GE(shape.bits, client.MinimumBitsPerSample) << round;
        EXPECT_LE(shape.bits, client.MaximumBitsPerSample) << round;
        EXPECT_GE(shape.rate, client.MinimumSampleFrequency) << round;
        EXPECT_LE(shape.rate, client.MaximumSampleFrequency) << round;
    }
}

} // namespace
