// The WDM audio driver's side of one period: WavePeriodCallback for five
// stereo streams, each notifying its port and the audio stack reading the
// stream's position, at 32 frames and 96 kHz. The audio stack's own ring
// work is left out (the streams stand still); of_period (wall time) and
// of_period_cpu (the thread's CPU time) are the time as a fraction of the
// period's length.
#include "tests/wdm/WdmMachine.h"

#include "bench/BenchGoals.h"
#include "protocol/SettingsBlock.h"
#include "wdm/AdapterDevice.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <utility>

namespace {

using portcls::WaveFormat;

void BM_WdmPeriodFiveStreams(benchmark::State& state)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    dm.mMachine.PlugUnit(unit);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 96000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 4);
    kernel::DeviceObject* child = dm.Child(unit);
    const std::pair<const char16_t*, uint32_t> pins[] = {{u"WaveA1", 2}, {u"WaveA1", 0}, {u"WaveA2", 0}, {u"WaveA3", 0}, {u"WaveC1", 2}};
    for (const auto& [name, pin] : pins) {
        dm.mEngine.OpenWavePin(child, name, pin, WaveFormat{96000, 16, 2});
    }
    const std::pair<uint32_t, uint32_t> streams[] = {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {8, 0}};
    wdm::AdapterDevice* holder = dm.Holder(unit);
    const bench::LoopClock clock;
    for (auto _ : state) {
        for (const auto& [index, direction] : streams) {
            wdm::AdapterDevice::WavePeriodCallback(holder, index, direction);
        }
    }
    bench::ReportOfPeriod(state, clock, 32.0 / 96000.0);
    dm.mEngine.CloseAll();
    dm.mMachine.UnplugUnit(unit);
}
BENCHMARK(BM_WdmPeriodFiveStreams);

} // namespace

BENCHMARK_MAIN();
