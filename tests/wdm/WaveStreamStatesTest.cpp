// A wave stream's state changes and format changes in each state, against
// the exact calls the bus driver receives: a recording double of its
// interface table, 112 bytes as the real one, that forwards every call and
// checks that each state change comes under the stream-state mutex.
#include "tests/wdm/WdmMachine.h"

#include "platform/kernel/Mutex.h"
#include "wdm/AdapterCommon.h"
#include "wdm/WaveMiniport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using portcls::KSSTATE;
using portcls::WaveFormat;
using wdmtest::WdmMachine;

// Stands between the adapter and the bus driver's interface table. It keeps a copy of the real
// table, points the live table's Context at itself, and swaps in six entries that unwrap the
// Recorder, maybe record, and then call the saved entry with the saved real context. Because
// Context now names the Recorder, any entry that takes a context has to be wrapped like these.
class Recorder {
public:
    // mReal is declared after mTable and before mStateMutex, so the copy is taken in the
    // initializer list, before the body overwrites Context and the entries. The forwarded calls
    // therefore reach the real functions with the real context.
    Recorder(protocol::WdmAudioInterface& table, kernel::Mutex& stateMutex) : mTable(table), mReal(table), mStateMutex(stateMutex)
    {
        // Pins the table at 112 bytes. If an entry is added, this line stops the build, rather
        // than letting the new entry run unwrapped with the Recorder as its context.
        static_assert(sizeof(protocol::WdmAudioInterface) == 112);
        table.Context = this;
        // Recorded as "rate N" before forwarding. The real call's result goes back to the caller
        // unchanged.
        table.ChangeSampleRate = [](void* c, uint32_t rate) {
            Of(c).Record("rate " + std::to_string(rate));
            return Of(c).mReal.ChangeSampleRate(Of(c).mReal.Context, rate);
        };
        table.SetStreamFormat = [](void* c, uint32_t index, protocol::StreamFormatCode code, uint32_t value) {
            char line[48];
            // Formats the index and value in decimal and the code as four hex digits, for example
            // "format 0 0x0102 2". That matches the literal strings in the cases, so the width
            // must stay %04X.
            std::snprintf(line, sizeof line, "format %u 0x%04X %u", index, code, value);
            Of(c).Record(line);
            return Of(c).mReal.SetStreamFormat(Of(c).mReal.Context, index, code, value);
        };
        // Recorded as "state index/capture state", for example "state 0/1 0" for a capture stream
        // at index 0.
        table.SetStreamState = [](void* c, uint32_t index, uint8_t capture, uint32_t state) {
            Of(c).Record("state " + std::to_string(index) + "/" + std::to_string(capture) + " " + std::to_string(state));
            // Counts each state change made while the calling thread does not own the stream-state
            // mutex. The test expects zero once every pin is closed.
            Of(c).mStatesOutsideMutex += Of(c).mStateMutex.OwnedByCaller() ? 0 : 1;
            Of(c).mReal.SetStreamState(Of(c).mReal.Context, index, capture, state);
        };
        // These three are forwarded without being recorded, so position, period and buffer traffic
        // never shows up in the expected call lists.
        table.GetPeriodFrames = [](void* c, uint32_t* frames) { return Of(c).mReal.GetPeriodFrames(Of(c).mReal.Context, frames); };
        table.GetStreamPosition = [](void* c, uint32_t index, uint8_t capture) {
            return Of(c).mReal.GetStreamPosition(Of(c).mReal.Context, index, capture);
        };
        table.SetStreamBuffer = [](void* c, uint32_t index, uint8_t capture, void* ring, uint32_t size) {
            return Of(c).mReal.SetStreamBuffer(Of(c).mReal.Context, index, capture, ring, size);
        };
    }
    // Copies the whole saved table back, Context included, so calls made after the Recorder's
    // scope go straight to the real driver. The Recorder must therefore be destroyed while the
    // table still exists.
    ~Recorder() { mTable = mReal; }

    // Swapping with an empty vector hands back the calls in arrival order and leaves the log
    // empty, so each step is compared only against its own calls.
    std::vector<std::string> Take()
    {
        std::vector<std::string> calls;
        calls.swap(mCalls);
        return calls;
    }
    // Left public so the test can read it after CloseAll.
    uint32_t mStatesOutsideMutex = 0;

private:
    static Recorder& Of(void* context) { return *static_cast<Recorder*>(context); }
    void Record(const std::string& call) { mCalls.push_back(call); }

    protocol::WdmAudioInterface& mTable;
    const protocol::WdmAudioInterface mReal;
    kernel::Mutex& mStateMutex;
    std::vector<std::string> mCalls;
};

// Selects the engine call a step makes. OpenRender and OpenCapture use Step::format, State uses
// Step::state, and Format uses Step::format on the render pin.
enum class Op { OpenRender, OpenCapture, State, Format };

// status is the NTSTATUS the step must return. calls is the exact ordered bus traffic it must
// cause, and an empty list means the step must cause none.
struct Step {
    Op op;
    WaveFormat format;
    KSSTATE state;
    kernel::NTSTATUS status;
    std::vector<std::string> calls;
};

struct StatesCase {
    const char* name;
    std::vector<Step> steps;
};

// Field order is rate, bit width, channels, as the cases show: {96000, 16, 2} is answered by "rate
// 96000".
constexpr WaveFormat k16Stereo{48000, 16, 2};
// Opening the render pin sets stream 0's render state and the rate, and sends no format call yet.
const std::vector<std::string> kOpenRender = {"state 0/0 0", "rate 48000"};
// Going from stop to run is recorded as a state call, the stream's format call, and then a second
// state call. The format is sent only on the way to run.
const std::vector<std::string> kToRun16 = {"state 0/0 2", "format 0 0x0102 2", "state 0/0 3"};

// Every case opens the render pin at 48000 Hz, 16 bits, stereo first. A format change in stop or
// pause sends only the rate, and the format code follows at the next run. A change of frame size
// while paused, and any format change while running, must fail with no bus call at all.
const StatesCase kCases[] = {
    {"StepsToRunAndBack",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::State, {}, portcls::KSSTATE_RUN, 0, kToRun16},
      {Op::State, {}, portcls::KSSTATE_STOP, 0, {"state 0/0 2", "state 0/0 0"}}}},
    {"FormatInRunRefused",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::State, {}, portcls::KSSTATE_RUN, 0, kToRun16},
      {Op::Format, k16Stereo, {}, kernel::STATUS_INVALID_DEVICE_REQUEST, {}}}},
    {"SameFrameSizeWhilePaused",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::State, {}, portcls::KSSTATE_PAUSE, 0, {"state 0/0 2"}},
      {Op::Format, {96000, 16, 2}, {}, 0, {"rate 96000"}},
      {Op::State, {}, portcls::KSSTATE_RUN, 0, {"format 0 0x0102 2", "state 0/0 3"}}}},
    {"OtherFrameSizeWhilePausedRefused",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::State, {}, portcls::KSSTATE_PAUSE, 0, {"state 0/0 2"}},
      {Op::Format, {48000, 32, 2}, {}, kernel::STATUS_INVALID_DEVICE_REQUEST, {}}}},
    {"OtherFrameSizeInStopAppliesAtRun",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::Format, {48000, 24, 1}, {}, 0, {"rate 48000"}},
      {Op::State, {}, portcls::KSSTATE_RUN, 0, {"state 0/0 2", "format 0 0x0201 2", "state 0/0 3"}}}},
    {"InvalidWidthRefused",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::Format, {48000, 20, 2}, {}, kernel::STATUS_INVALID_PARAMETER, {}}}},
    {"CaptureAtAnotherRateRefused",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::OpenCapture, {96000, 16, 2}, {}, kernel::STATUS_INVALID_DEVICE_REQUEST, {}}}},
    {"RenderKeepsItsWidthBesideA24BitCapture",
     {{Op::OpenRender, k16Stereo, portcls::KSSTATE_STOP, 0, kOpenRender},
      {Op::OpenCapture, {48000, 24, 2}, {}, 0, {"state 0/1 0", "rate 48000"}},
      {Op::State, {}, portcls::KSSTATE_RUN, 0, kToRun16},
      {Op::Format, {44100, 16, 2}, {}, kernel::STATUS_INVALID_DEVICE_REQUEST, {}}}},
};

class WaveStreamStates : public testing::TestWithParam<StatesCase> {};

// Builds a fresh machine for each case: plugs the main unit, sets its sample-rate setting to
// 48000, lets a quarter second of simulated time pass, then runs the case's steps against the same
// pin. After every step it checks the returned status and the exact ordered list of bus calls that
// step caused, with the step's index added to any failure message.
TEST_P(WaveStreamStates, EachStepMakesExactlyItsBusCalls)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 4);
    wdm::AdapterDevice* holder = dm.Holder(unit);
    kernel::DeviceObject* child = dm.Child(unit);
    // Stays -1 until an OpenRender step assigns it. Every case starts with OpenRender, so State
    // and Format steps always act on the opened pin.
    int render = -1;
    {
        // The inner scope makes the Recorder restore the table before the unit is unplugged below.
        Recorder recorder(holder->mAudioInterface, holder->WaveMiniportAt(0)->Common()->StreamStateMutex());
        size_t number = 0;
        for (const Step& step : GetParam().steps) {
            // Reset on every step. For OpenCapture, only the status that OpenWavePin writes here
            // is checked, and the returned pin is dropped.
            kernel::NTSTATUS status = 0;
            switch (step.op) {
            case Op::OpenRender:
                render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, step.format, &status);
                break;
            case Op::OpenCapture:
                dm.mEngine.OpenWavePin(child, u"WaveA1", 0, step.format, &status);
                break;
            case Op::State:
                status = dm.mEngine.SetState(render, step.state);
                break;
            case Op::Format:
                status = dm.mEngine.SetFormat(render, step.format);
                break;
            }
            EXPECT_EQ(status, step.status) << "step " << number;
            EXPECT_EQ(recorder.Take(), step.calls) << "step " << number;
            ++number;
        }
        // Closing happens while the Recorder is still installed, so state changes made on close
        // also count toward the mutex check. Their recorded lines are never compared.
        dm.mEngine.CloseAll();
        EXPECT_EQ(recorder.mStatesOutsideMutex, 0u);
    }
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// Each case's name becomes the test's name, so names must be unique and usable as test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Steps, WaveStreamStates, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StatesCase>& info) { return std::string(info.param.name); });

TEST(WaveStreamPosition, NormalizedPositionOfOneSecondOfBytesIsOneSecond)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    const int pin = dm.mEngine.OpenWavePin(dm.Child(unit), u"WaveA1", 2, WaveFormat{44100, 16, 2});
    ASSERT_GE(pin, 0);
    // One second of 44100 Hz, 16-bit stereo is 44100 × 4 = 176400 bytes. Normalization must turn
    // that into 10000000, one second in 100 ns units.
    int64_t position = 44100 * 4;
    ASSERT_EQ(dm.mEngine.Stream(pin)->NormalizePhysicalPosition(&position), kernel::STATUS_SUCCESS);
    EXPECT_EQ(position, 10000000);
    // The ring keeps its allocated power-of-two size, which bounds every position.
    EXPECT_EQ(dm.mEngine.RingSize(pin), wdm::kLargestRing);
    // Read without starting the stream. The only check is that the reported position stays inside
    // the ring.
    uint32_t at = 0;
    dm.mEngine.Stream(pin)->GetPosition(&at);
    EXPECT_LT(at, wdm::kLargestRing);
    dm.mEngine.ClosePin(pin);
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
