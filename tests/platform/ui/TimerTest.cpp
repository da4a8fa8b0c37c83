// Timers on the virtual clock, coalesced ticks, and runs that repeat exactly.
#include "platform/win32/Synchronization.h"
#include "tests/platform/ui/DesktopFixture.h"

#include <map>

using namespace ui;
using uitest::DesktopFixture;

namespace {
class TimerTest : public DesktopFixture {};
} // namespace

TEST_F(TimerTest, TicksFollowTheirPeriodOnTheVirtualClock)
{
    // Ticks are counted per timer id, which WM_TIMER carries in wParam.
    std::map<uintptr_t, int> ticks;
    Start("Timers.exe", [&] {
        HWND window = MakeWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER) {
                ++ticks[wParam];
            }
            return std::nullopt;
        });
        SetTimer(window, 1, 50, nullptr);
        SetTimer(window, 2, 15, nullptr);
        return Loop();
    });
    // Settle creates the window and both timers at time 0, before RunFor advances the clock.
    Desk().Settle();
    Desk().RunFor(1000);
    // 1000 / 50 = 20, so the tick at exactly 1000 counts; 1000 / 15 = 66.7, so the last tick is at
    // 990.
    EXPECT_EQ(ticks[1], 20);
    EXPECT_EQ(ticks[2], 66);
}

TEST_F(TimerTest, TicksThatFireWhileTheThreadSleepsComeAsOne)
{
    std::vector<DWORD> ticks;
    Start("Sleeper.exe", [&] {
        HWND window = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER) {
                ticks.push_back(GetTickCount());
            }
            return std::nullopt;
        });
        SetTimer(window, 1, 50, nullptr);
        // The sleep spans six 50 ms periods, yet the peek loop finds a single WM_TIMER at 300; the
        // timer is killed before Loop, so no later tick arrives.
        win32::Sleep(300);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessage(&msg);
        }
        KillTimer(window, 1);
        return Loop();
    });
    Desk().RunFor(1000);
    EXPECT_EQ(ticks, (std::vector<DWORD>{300}));
}

TEST_F(TimerTest, APostedMessageComesBeforeATickThatWaits)
{
    Start("Order.exe", [&] {
        HWND window = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER) {
                Log("timer");
            } else if (message == WM_USER) {
                Log("posted");
            }
            return std::nullopt;
        });
        SetTimer(window, 1, 20, nullptr);
        // The tick falls due at 20 during the sleep, but the message posted at 30 is still
        // dispatched before it.
        win32::Sleep(30);
        PostMessage(window, WM_USER, 0, 0);
        return Loop();
    });
    Desk().RunFor(30);
    EXPECT_EQ(mLog, (std::vector<std::string>{"posted", "timer"}));
}

TEST_F(TimerTest, AKilledTimerAndASetAgainTimerStartOver)
{
    std::vector<DWORD> ticks;
    HWND window = nullptr;
    Start("Again.exe", [&] {
        window = MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER) {
                ticks.push_back(GetTickCount());
                if (ticks.size() == 2) {
                    // Setting the same id again on the tick at 60 restarts it with a 100 ms
                    // period, giving 160 and 260; the fourth tick kills it, so nothing follows.
                    SetTimer(hwnd, 1, 100, nullptr);
                }
                if (ticks.size() == 4) {
                    KillTimer(hwnd, 1);
                }
            }
            return std::nullopt;
        });
        SetTimer(window, 1, 30, nullptr);
        return Loop();
    });
    Desk().RunFor(1000);
    EXPECT_EQ(ticks, (std::vector<DWORD>{30, 60, 160, 260}));
}

namespace {

// Two programs: one ticks and sends to the other, which posts back and sleeps.
std::vector<std::string> RunScript()
{
    // A fixture subclass gives each RunScript call its own desktop, built and torn down there, so
    // two runs share no state; TestBody is empty because only Go is used.
    struct Run : DesktopFixture {
        void TestBody() override {}
        std::vector<std::string> Go()
        {
            HWND echo = nullptr;
            Start("Echo.exe", [&] {
                echo = MakeWindow([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                    if (message == WM_USER) {
                        Log("echo " + std::to_string(GetTickCount()) + " got " + std::to_string(wParam));
                        PostMessage(reinterpret_cast<HWND>(lParam), WM_USER + 1, wParam, 0);
                        // The echo sleeps 7 ms before replying with twice wParam, so a send made
                        // at 25 returns at 32 with answer 4.
                        win32::Sleep(7);
                        return LRESULT(wParam * 2);
                    }
                    return std::nullopt;
                });
                return Loop();
            });
            Start("Ticker.exe", [&] {
                HWND ticker = MakeWindow([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                    if (message == WM_TIMER) {
                        static_cast<void>(wParam);
                        // wParam is the current time divided by 10 (25 gives 2), and lParam
                        // carries the ticker's window so the echo can post back to it.
                        const LRESULT answer = SendMessage(echo, WM_USER, GetTickCount() / 10, reinterpret_cast<LPARAM>(hwnd));
                        Log("ticker " + std::to_string(GetTickCount()) + " answer " + std::to_string(answer));
                    } else if (message == WM_USER + 1) {
                        Log("ticker " + std::to_string(GetTickCount()) + " posted " + std::to_string(wParam));
                    }
                    return std::nullopt;
                });
                SetTimer(ticker, 1, 25, nullptr);
                // Periods 25 and 40 make the first two sends happen at 25 and 40, matching the
                // opening of the expected log.
                SetTimer(ticker, 2, 40, nullptr);
                return Loop();
            });
            Desk().RunFor(300);
            return mLog;
        }
    } run;
    return run.Go();
}

} // namespace

TEST(TimerScript, TwoRunsOfATwoProgramScriptLogTheSameMessages)
{
    const std::vector<std::string> first = RunScript();
    const std::vector<std::string> second = RunScript();
    // The send blocks the ticker while the echo sleeps; the post comes after.
    const std::vector<std::string> opening{"echo 25 got 2",  "ticker 32 answer 4", "ticker 32 posted 2",
                                           "echo 40 got 4",  "ticker 47 answer 8", "ticker 47 posted 4"};
    ASSERT_GE(first.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 6), opening);
    // Comparing the whole logs checks that the virtual clock makes the script repeat exactly.
    EXPECT_EQ(first, second);
}
