// VexaWdm on the machine with the real bus driver, its audio child and the
// client stream engine: the test audio engine plays on "WaveA1" and records
// on "WaveC1"; the unit's rate follows a pin's unless the driver is told to
// keep it; removal, orderly or by unplug while both pins run, leaks nothing;
// MIDI pins open at an unplug hold the removal until they close; rings as
// small as 4096 bytes play and record in frame order.
#include "tests/wdm/WdmMachine.h"

#include "platform/portcls/Faults.h"
#include "platform/portcls/PortObjects.h"
#include "platform/portcls/TestMidiPins.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/SettingsBlock.h"
#include "wdm/WaveMiniport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace {

using portcls::KSSTATE_RUN;
using portcls::KSSTATE_STOP;
using portcls::WaveFormat;
using wdmtest::WdmMachine;

// The first pattern frame the unit plays when its channels are kept streaming; with on-demand
// streaming it is only a lower bound.
constexpr uint32_t kDelayFrames = 80;

struct PlayedCheck {
    uint64_t samples = 0;
    uint64_t breaks = 0;
    // Frame number of the first pattern sample seen; empty if the channel stayed silent.
    std::optional<uint32_t> firstFrame;
};

// The unit's samples of one channel of a `bits`-wide render pin: silence,
// then the engine's pattern, left-justified, in frame order.
PlayedCheck CheckPlayed(const std::vector<uint32_t>& samples, uint32_t channel, uint32_t bits = 16)
{
    PlayedCheck check;
    // A pattern sample carries channel + 1 in its top three bits and a frame counter below them,
    // cut to this mask.
    const uint32_t mask = portcls::EnginePatternFrameMask(bits);
    const uint32_t below = 32 - bits;
    uint32_t last = 0;
    for (uint32_t sample : samples) {
        // Leading silence is skipped only until the first pattern sample; a later zero is checked
        // like any sample and counts as a break.
        if (sample == 0 && !check.firstFrame) {
            continue;
        }
        const uint32_t value = below == 0 ? sample : sample >> below;
        // Two checks: the bits below the pin width must be zero (left-justified), and the top
        // three bits must name the channel. For 16 bits and channel 1, sample 0x40000000 gives
        // value 0x4000 and 0x4000 >> 13 = 2. A sample failing either check is a break and is not
        // taken as the last frame.
        if ((below != 0 && (sample & ((1u << below) - 1)) != 0) || value >> (bits - 3) != channel + 1) {
            ++check.breaks;
            continue;
        }
        const uint32_t frame = value & mask;
        // A frame that does not follow the last by one, wrapping at the mask, is a break. The last
        // frame still moves to it, so one skip costs one break, not a break for every later
        // sample.
        check.breaks += check.firstFrame && frame != ((last + 1) & mask) ? 1 : 0;
        check.firstFrame = check.firstFrame.value_or(frame);
        last = frame;
        ++check.samples;
    }
    return check;
}

// Breaks in a `bits`-wide capture of unit input `input`: its channel number
// above a frame counter, cut to the width, so a narrow capture may repeat a value.
uint64_t CaptureBreaks(const std::vector<uint32_t>& samples, uint32_t input, uint32_t bits = 32)
{
    // A narrow capture drops the low 32 - bits bits, so a value moves up in steps of 1 << (32 -
    // bits): 256 for 24 bits. It may also repeat, as the counter moves inside the dropped bits.
    const uint32_t step = bits == 32 ? 1 : 1u << (32 - bits);
    uint64_t breaks = 0;
    std::optional<uint32_t> last;
    for (uint32_t sample : samples) {
        if (sample == 0 && !last) {
            continue;
        }
        // The first sample has no predecessor, so it is taken as a good step and only its input
        // number is checked. The 0xFFFFFF mask lets the 24-bit counter wrap: 0x10000000 after
        // 0x10FFFFFF is an advance of 1.
        const uint32_t advance = last ? (sample - *last) & 0xFFFFFF : step;
        // The top byte must be the input number, 16 giving 0x10. A 32-bit capture must advance by
        // exactly 1, while a narrow one may advance by its step or repeat.
        if (sample >> 24 != input || (advance != step && (bits == 32 || advance != 0))) {
            ++breaks;
        }
        last = sample;
    }
    return breaks;
}

// "WaveA1" rendering and "WaveC1" capturing for two seconds, stopped again,
// with what the unit played meanwhile.
struct TwoSeconds {
    // A handle stays -1 when PlayTwoSeconds gave up, so the callers' ASSERT_GE on both handles
    // catches a failed start.
    int render = -1;
    int capture = -1;
    sim::UnitPlaybackStream::ChannelSamples played;
};

TwoSeconds PlayTwoSeconds(WdmMachine& dm, sim::Unit& unit, uint16_t renderBits, uint16_t captureBits)
{
    // Throws away whatever the unit played earlier, so the run's result holds only these two
    // seconds.
    unit.TakePlaybackSamples();
    kernel::DeviceObject* child = dm.Child(unit);
    TwoSeconds run;
    run.render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{48000, renderBits, 2});
    run.capture = dm.mEngine.OpenWavePin(child, u"WaveC1", 0, WaveFormat{48000, captureBits, 2});
    // If either pin fails to start, the result is empty, with both handles -1, and the pins stay
    // open.
    if (dm.mEngine.SetState(run.render, KSSTATE_RUN) != kernel::STATUS_SUCCESS ||
        dm.mEngine.SetState(run.capture, KSSTATE_RUN) != kernel::STATUS_SUCCESS) {
        return {};
    }
    // Two seconds at 48 kHz give room for the 48000 samples per channel the callers ask for.
    dm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    dm.mEngine.SetState(run.render, KSSTATE_STOP);
    dm.mEngine.SetState(run.capture, KSSTATE_STOP);
    run.played = unit.TakePlaybackSamples();
    return run;
}

struct Run {
    // True when the driver is told to keep the unit's channels streaming, false when streams start
    // on demand.
    bool alwaysStreaming;
};

class WdmEndToEnd : public testing::TestWithParam<Run> {};

TEST_P(WdmEndToEnd, RenderOnWaveA1ReachesOutputsZeroAndOneAndCaptureOnWaveC1TakesInputs16And17)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    ASSERT_NE(child, nullptr);
    if (GetParam().alwaysStreaming) {
        dm.KeepChannelsStreaming(unit);
    }
    // Sets the converter delay and the 48 kHz rate, then runs a second of clock before any pin
    // opens.
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mConverterDelay), 1);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);

    const TwoSeconds run = PlayTwoSeconds(dm, unit, 16, 32);
    ASSERT_GE(run.render, 0);
    ASSERT_GE(run.capture, 0);
    const int render = run.render;
    const int capture = run.capture;
    const auto& played = run.played;
    // Render channels 0 and 1 must each reach the unit in frame order, with at least one second of
    // samples.
    for (uint32_t channel : {0u, 1u}) {
        const PlayedCheck check = CheckPlayed(played[channel], channel);
        ASSERT_TRUE(check.firstFrame.has_value()) << channel;
        // Without the masks the claim restarts the streams first, and the unit hears a later frame.
        if (GetParam().alwaysStreaming) {
            EXPECT_EQ(*check.firstFrame, kDelayFrames) << channel;
        } else {
            EXPECT_GE(*check.firstFrame, kDelayFrames) << channel;
        }
        EXPECT_EQ(check.breaks, 0u) << channel;
        EXPECT_GE(check.samples, 48000u) << channel;
    }
    // Capture channel k carries unit input 16 + k.
    for (uint32_t k : {0u, 1u}) {
        EXPECT_GE(dm.mEngine.Captured(capture, k).size(), 48000u) << k;
        EXPECT_EQ(CaptureBreaks(dm.mEngine.Captured(capture, k), 16 + k), 0u) << k;
    }
    EXPECT_EQ(dm.mEngine.Counts(render).gaps, 0u);
    EXPECT_EQ(dm.mEngine.Counts(capture).gaps, 0u);
    EXPECT_GT(dm.mEngine.Counts(render).notifications, 0u);

    // Closes the pins first, so the removal is an orderly one with no pins open.
    dm.mEngine.CloseAll();
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Masks, WdmEndToEnd, testing::Values(Run{true}, Run{false}),
                         [](const testing::TestParamInfo<Run>& info) { return info.param.alwaysStreaming ? "AlwaysStreaming" : "OnDemand"; });

struct RateCase {
    // Value passed to WdmMachine for keeping the rate; empty passes none. Cases show that none and
    // 0 let a 44.1 kHz pin move the unit, while 1 keeps 48 kHz.
    std::optional<uint32_t> prevent;
    uint32_t expectedHz;
};

class WdmRateRequest : public testing::TestWithParam<RateCase> {};

TEST_P(WdmRateRequest, APinAt44100MovesTheUnitUnlessTheDriverKeepsTheRate)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm(GetParam().prevent);
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);
    const int pin = dm.mEngine.OpenWavePin(dm.Child(unit), u"WaveA1", 2, WaveFormat{44100, 16, 2});
    ASSERT_GE(pin, 0);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    // An undecodable rate becomes 0, so it fails the comparison.
    const uint32_t unitRate = protocol::DecodeRateClock(unit.Register(protocol::kRegRateClock)).mSampleRate.value_or(0);
    EXPECT_EQ(unitRate, GetParam().expectedHz);
    dm.mEngine.ClosePin(pin);
}

INSTANTIATE_TEST_SUITE_P(Prevent, WdmRateRequest,
                         testing::Values(RateCase{std::nullopt, 44100}, RateCase{0u, 44100}, RateCase{1u, 48000}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             // Names a case Prevent0, Prevent1 or NoPreventValue.
                             return info.param.prevent ? "Prevent" + std::to_string(*info.param.prevent) : std::string("NoPreventValue");
                         });

// "WaveA1" rendering and "WaveC1" capturing on a plugged main unit.
struct WavePins {
    int render = -1;
    int capture = -1;
};

WavePins RunWavePins(WdmMachine& dm, sim::Unit& unit)
{
    // A failed plug returns both handles as -1; the SetState results are not checked here.
    if (dm.mMachine.PlugUnit(unit) == nullptr) {
        return {};
    }
    dm.KeepChannelsStreaming(unit);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);
    kernel::DeviceObject* child = dm.Child(unit);
    const WavePins pins{dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{48000, 16, 2}),
                        dm.mEngine.OpenWavePin(child, u"WaveC1", 0, WaveFormat{48000, 32, 2})};
    dm.mEngine.SetState(pins.render, KSSTATE_RUN);
    dm.mEngine.SetState(pins.capture, KSSTATE_RUN);
    return pins;
}

struct Removal {
    const char* name;
    // The way the unit goes: a plain unplug, or an orderly removal that must succeed.
    void (*remove)(WdmMachine& dm, sim::Unit& unit);
};

class WdmRemoval : public testing::TestWithParam<Removal> {};

TEST_P(WdmRemoval, WhileBothPinsRunClosesThemAndLeaksNothing)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    const WavePins wave = RunWavePins(dm, unit);
    ASSERT_GE(wave.render, 0);
    ASSERT_GE(wave.capture, 0);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);
    GetParam().remove(dm, unit);
    // Either way the engine's pins are closed by the removal, and no port object remains.
    EXPECT_FALSE(dm.mEngine.IsOpen(wave.render));
    EXPECT_FALSE(dm.mEngine.IsOpen(wave.capture));
    EXPECT_EQ(portcls::LiveObjects(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WdmRemoval,
                         testing::Values(Removal{"Unplug", [](WdmMachine& dm, sim::Unit& unit) { dm.mMachine.UnplugUnit(unit); }},
                                         Removal{"Orderly",
                                                 [](WdmMachine& dm, sim::Unit& unit) {
                                                     EXPECT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
                                                 }}),
                         [](const testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

struct MidiAtUnplug {
    const char* name;
    // Passed to TestMidiPins; when true the pins are closed at the removal, otherwise only the
    // test's later Close calls end them.
    bool closedAtRemoval; // else the application closes its pins after the unplug
};

class WdmRemovalWithMidi : public testing::TestWithParam<MidiAtUnplug> {};

TEST_P(WdmRemovalWithMidi, UnplugWithWaveAndMidiPinsOpenRemovesOnlyAfterTheLastPinAndLeaksNothing)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    const WavePins wave = RunWavePins(dm, unit);
    ASSERT_GE(wave.render, 0);
    ASSERT_GE(wave.capture, 0);
    kernel::DeviceObject* child = dm.Child(unit);
    portcls::TestMidiPins midi(GetParam().closedAtRemoval);
    const int midiOut = midi.Open(child, u"Midi1", false);
    const int midiIn = midi.Open(child, u"Midi1", true);
    ASSERT_GE(midiOut, 0);
    ASSERT_GE(midiIn, 0);
    midi.SetState(midiIn, KSSTATE_RUN);
    // A system-exclusive message far longer than the bus driver's ring: still being written at the unplug.
    std::vector<uint8_t> sysex(32768, 0x55);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    midi.Write(midiOut, sysex);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 20);
    ASSERT_GT(midi.Queued(midiOut), 0u);
    portcls::PortClsDevice* adapter = dm.Adapter(unit);
    // Two wave and two MIDI streams.
    ASSERT_EQ(adapter->LiveStreams(), 4u);

    dm.mMachine.UnplugUnit(unit);
    EXPECT_FALSE(dm.mEngine.IsOpen(wave.render));
    EXPECT_FALSE(dm.mEngine.IsOpen(wave.capture));
    // The adapter outlives the unplug until the last MIDI pin closes: two streams after the
    // unplug, one after the output closes, and none, with the device gone, after the input closes.
    if (!GetParam().closedAtRemoval) {
        // The device, its holder and the bus driver below wait for the application.
        ASSERT_EQ(portcls::PortClsDevice::OnPhysical(child), adapter);
        EXPECT_EQ(adapter->LiveStreams(), 2u);
        EXPECT_NE(wdm::AdapterDevice::Of(adapter->Device())->mTopOfStack, nullptr);
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 20);
        midi.Close(midiOut);
        ASSERT_EQ(portcls::PortClsDevice::OnPhysical(child), adapter);
        EXPECT_EQ(adapter->LiveStreams(), 1u);
        midi.Close(midiIn);
    }
    EXPECT_EQ(portcls::PortClsDevice::OnPhysical(child), nullptr);
    EXPECT_EQ(portcls::LiveObjects(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Closing, WdmRemovalWithMidi,
                         testing::Values(MidiAtUnplug{"ByTheAudioStackAtTheRemoval", true}, MidiAtUnplug{"ByTheApplicationAfterIt", false}),
                         [](const testing::TestParamInfo<MidiAtUnplug>& info) { return std::string(info.param.name); });

struct SmallRing {
    // Ring size in bytes, the size the RingSize checks expect for both pins.
    uint32_t ringBytes;
    uint16_t bits;
};

class WdmSmallRings : public testing::TestWithParam<SmallRing> {};

// Rings as small as Init's halving leaves them when the larger allocations are refused.
TEST_P(WdmSmallRings, RenderAndCaptureRunTwoSecondsInFrameOrderWithoutGaps)
{
    const SmallRing ring = GetParam();
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    // Refuses each DMA buffer size the halving passes through above ringBytes, so ringBytes is the
    // first size the driver can allocate.
    for (uint32_t size = wdm::kLargestRing; size > ring.ringBytes; size /= 2) {
        portcls::FailDmaBufferSize(size);
    }
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);

    const TwoSeconds run = PlayTwoSeconds(dm, unit, ring.bits, ring.bits);
    ASSERT_GE(run.render, 0);
    ASSERT_GE(run.capture, 0);
    const int render = run.render;
    const int capture = run.capture;
    EXPECT_EQ(dm.mEngine.RingSize(render), ring.ringBytes);
    EXPECT_EQ(dm.mEngine.RingSize(capture), ring.ringBytes);
    const auto& played = run.played;
    for (uint32_t channel : {0u, 1u}) {
        const PlayedCheck check = CheckPlayed(played[channel], channel, ring.bits);
        EXPECT_EQ(check.breaks, 0u) << channel;
        EXPECT_GE(check.samples, 48000u) << channel;
        EXPECT_GE(dm.mEngine.Captured(capture, channel).size(), 48000u) << channel;
        EXPECT_EQ(CaptureBreaks(dm.mEngine.Captured(capture, channel), 16 + channel, ring.bits), 0u) << channel;
    }
    EXPECT_EQ(dm.mEngine.Counts(render).gaps, 0u);
    EXPECT_EQ(dm.mEngine.Counts(capture).gaps, 0u);
    dm.mEngine.CloseAll();
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Rings, WdmSmallRings,
                         testing::Values(SmallRing{4096, 16}, SmallRing{4096, 24}, SmallRing{4096, 32}, SmallRing{8192, 16},
                                         SmallRing{8192, 24}, SmallRing{8192, 32}),
                         [](const testing::TestParamInfo<SmallRing>& info) {
                             // Names a case such as 4096Bytes16Bit.
                             return std::to_string(info.param.ringBytes) + "Bytes" + std::to_string(info.param.bits) + "Bit";
                         });

} // namespace
