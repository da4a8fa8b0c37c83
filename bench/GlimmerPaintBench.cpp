// One paint of the LCD bar with fade on, at the rig's bar size, against the
// 15 ms fade period: with the fitted font cached, and with a fit each time.
#include "lcd/CGlimmerApp.h"
#include "lcd/CGlimmerBar.h"
#include "platform/machine/Machine.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace ui;

constexpr UINT kRunHere = WM_USER + 0x300;

void PaintLcd(benchmark::State& state, bool cold)
{
    machine::Machine machine;
    Desktop& desktop = machine.Desktop();
    const uint32_t process = desktop.StartProgram(machine.InstallProgram("Glimmer.exe", lcd::GlimmerProgram()), {});
    desktop.RunFor(600);
    auto* app = dynamic_cast<lcd::CGlimmerApp*>(desktop.Process(process)->GetApp());
    auto* bar = app == nullptr ? nullptr : dynamic_cast<lcd::CGlimmerBar*>(app->m_pMainWnd);
    if (bar == nullptr) {
        state.SkipWithError("Glimmer did not start");
        return;
    }
    desktop.Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandFadeText, 0);
    desktop.RunFor(300);
    bar->OnMessage(kRunHere, [&](WPARAM, LPARAM) {
        double seconds = 0;
        for (auto _ : state) {
            // A changed column count is what makes the next paint fit again.
            if (cold) {
                bar->mColumns = bar->mColumns == 55 ? 54 : 55;
            }
            bar->mGlow.fill(100);
            const auto start = std::chrono::steady_clock::now();
            InvalidateRect(bar->m_hWnd, nullptr, FALSE);
            SendMessage(bar->m_hWnd, WM_PAINT, 0, 0);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.counters["of_fade_period"] = benchmark::Counter(seconds / 0.015, benchmark::Counter::kAvgIterations);
        return LRESULT(0);
    });
    desktop.Send(bar->m_hWnd, kRunHere, 0, 0);
    desktop.EndProcess(process);
}

void BM_PaintLcdCachedFit(benchmark::State& state) { PaintLcd(state, false); }
void BM_PaintLcdColdFit(benchmark::State& state) { PaintLcd(state, true); }

BENCHMARK(BM_PaintLcdCachedFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintLcdColdFit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
