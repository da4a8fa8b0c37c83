// The shell's app bars and taskbar, the work area, the system settings and
// the default hit test.
#include "tests/platform/ui/DesktopFixture.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {

// Every bar registers this as its callback message, and the bar windows log only this message,
// with wParam as the notification code.
constexpr UINT kCallback = WM_USER + 7;

class AppBarShellTest : public DesktopFixture {
protected:
    AppBarShell& Shell() { return Desk().AppBars(); }

    // Windows of one program that log the notifications they get.
    void StartBars(int count)
    {
        Start("Bars", [this, count] {
            for (int i = 0; i < count; ++i) {
                // Each window's index i is what the log calls "bar i", and mBars keeps the windows
                // in creation order.
                mBars.push_back(MakeWindow([this, i](HWND, UINT message, WPARAM code, LPARAM) -> std::optional<LRESULT> {
                    if (message == kCallback) {
                        Log("bar " + std::to_string(i) + " code " + std::to_string(code));
                    }
                    return std::nullopt;
                }));
            }
            return Loop();
        });
        // Settling lets the program make all its windows, so mBars is filled before any Request.
        Desk().Settle();
    }

    // A request from the bar's own thread.
    uintptr_t Request(HWND bar, DWORD message, int32_t edge, RECT* rect = nullptr, LPARAM parameter = 0)
    {
        uintptr_t result = 0;
        // Each request runs in a fresh program, with a unique name taken from the counter. Settle
        // runs it to its end before result is read. The rectangle goes in, and the shell's answer
        // comes back, through data.rc.
        Start("Request" + std::to_string(++mRequests), [&] {
            APPBARDATA data;
            data.hWnd = reinterpret_cast<uintptr_t>(bar);
            data.uCallbackMessage = kCallback;
            data.uEdge = uint32_t(edge);
            // Without a rectangle the request carries an empty one.
            data.rc = rect != nullptr ? *rect : RECT{};
            data.lParam = parameter;
            result = SHAppBarMessage(message, &data);
            if (rect != nullptr) {
                *rect = data.rc;
            }
            return FALSE;
        });
        Desk().Settle();
        return result;
    }

    std::vector<HWND> mBars;
    int mRequests = 0;
};

TEST_F(AppBarShellTest, BandsStackOnTheTaskbarAndShrinkTheWorkArea)
{
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, true});
    StartBars(2);
    EXPECT_EQ(Request(mBars[0], ABM_NEW, 0), 1u);
    // Registering the same bar a second time answers 0.
    EXPECT_EQ(Request(mBars[0], ABM_NEW, 0), 0u);
    EXPECT_EQ(Request(mBars[1], ABM_NEW, 0), 1u);
    RECT first{0, 0, 1280, 50};
    Request(mBars[0], ABM_SETPOS, ABE_BOTTOM, &first);
    // The taskbar takes the bottom 40 pixels of an 800-high screen, so a 50-high bottom band sits
    // from 760 - 50 = 710 to 760.
    EXPECT_EQ(first, (RECT{0, 710, 1280, 760}));
    RECT second{0, 0, 1280, 30};
    Request(mBars[1], ABM_QUERYPOS, ABE_BOTTOM, &second);
    // The query stacks the second bar on top of the first, at 710 - 30 = 680, but only SETPOS
    // gives it a band.
    EXPECT_EQ(second, (RECT{0, 680, 1280, 710}));
    EXPECT_EQ(Shell().Band(mBars[1]), RECT{});
    Request(mBars[1], ABM_SETPOS, ABE_BOTTOM, &second);
    // The work area now ends at 680, the top of the higher band.
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 680}));
    // Each changed band told the other bar, never its sender.
    EXPECT_EQ(mLog, (std::vector<std::string>{"bar 1 code 1", "bar 0 code 1"}));
    // The first bar asks again: its own band is not in its way.
    RECT again{0, 0, 1280, 50};
    Request(mBars[0], ABM_QUERYPOS, ABE_BOTTOM, &again);
    EXPECT_EQ(again, (RECT{0, 710, 1280, 760}));
    // An empty rectangle or an edge outside 0-3 holds no band.
    RECT none{};
    Request(mBars[1], ABM_SETPOS, ABE_BOTTOM, &none);
    EXPECT_EQ(Shell().Band(mBars[1]), RECT{});
    RECT some{0, 0, 100, 100};
    Request(mBars[0], ABM_SETPOS, -2, &some);
    // The empty rectangle cleared bar 1's band and the out-of-range edge cleared bar 0's, so the
    // work area is back to the space above the taskbar.
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 760}));
    EXPECT_EQ(Request(mBars[0], ABM_REMOVE, 0), 1u);
    EXPECT_FALSE(Shell().Registered(mBars[0]));
}

TEST_F(AppBarShellTest, OneAutoHideSlotPerEdgeAndTheTaskbarHoldsItsOwn)
{
    StartBars(2);
    Request(mBars[0], ABM_NEW, 0);
    Request(mBars[1], ABM_NEW, 0);
    EXPECT_EQ(Request(mBars[0], ABM_SETAUTOHIDEBAR, ABE_TOP, nullptr, 1), 1u);
    // The top edge's slot is held by bar 0, so bar 1 can neither claim it nor free it.
    EXPECT_EQ(Request(mBars[1], ABM_SETAUTOHIDEBAR, ABE_TOP, nullptr, 1), 0u);
    EXPECT_EQ(Request(mBars[1], ABM_SETAUTOHIDEBAR, ABE_TOP, nullptr, 0), 0u);
    EXPECT_EQ(Request(mBars[1], ABM_GETAUTOHIDEBAR, ABE_TOP), reinterpret_cast<uintptr_t>(mBars[0]));
    Request(mBars[0], ABM_REMOVE, 0);
    // Removing the holder frees its slot.
    EXPECT_EQ(Request(mBars[1], ABM_GETAUTOHIDEBAR, ABE_TOP), 0u);

    mLog.clear();
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, true, false});
    Desk().Settle();
    EXPECT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), kTaskbarWindow);
    EXPECT_EQ(Request(mBars[1], ABM_SETAUTOHIDEBAR, ABE_BOTTOM, nullptr, 1), 0u);
    EXPECT_EQ(Request(mBars[1], ABM_GETSTATE, 0), ABS_AUTOHIDE);
    // Hiding, the taskbar leaves its strip and no band.
    EXPECT_EQ(Shell().TaskbarRect(), (RECT{0, 798, 1280, 800}));
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 800}));
    // A state change tells every bar; no band changed (there was none before).
    EXPECT_EQ(mLog, (std::vector<std::string>{"bar 1 code 0"}));
    mLog.clear();
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, false});
    Desk().Settle();
    // Turning auto-hide off changes the state and gives the taskbar its band back, so bar 1 hears
    // a state change and then a position change.
    EXPECT_EQ(mLog, (std::vector<std::string>{"bar 1 code 0", "bar 1 code 1"}));
    EXPECT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), nullptr);

    mLog.clear();
    Shell().FullScreenApp(true);
    Shell().ArrangeWindows();
    Desk().Settle();
    // Going full screen sends one notification, and arranging the windows sends two.
    EXPECT_EQ(mLog, (std::vector<std::string>{"bar 1 code 2", "bar 1 code 3", "bar 1 code 3"}));
    // Activation and position changes are taken from any window.
    EXPECT_EQ(Request(mBars[0], ABM_ACTIVATE, 0), 1u);
    // mBars[0] was removed above, yet both requests answer 1.
    EXPECT_EQ(Request(mBars[0], ABM_WINDOWPOSCHANGED, 0), 1u);
}

TEST_F(AppBarShellTest, TheDefaultHitTestFollowsTheWindowsGeometry)
{
    HWND window = nullptr;
    Start("Hit", [&] {
        window = MakeWindow({}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        return Loop();
    });
    Desk().Settle();
    const RECT outer = Desk().ScreenRect(*Desk().Find(window));
    struct Case {
        POINT point;
        LRESULT hit;
    };
    // Points 1 pixel inside an edge hit the border, and a point on two edges at once hits a
    // corner. A point 10 below the top lands in the caption, and a point past the bottom-right
    // corner is nowhere.
    const Case cases[] = {
        {{outer.left + 100, outer.top + 50}, HTCLIENT},       {{outer.left + 100, outer.top + 10}, HTCAPTION},
        {{outer.left + 1, outer.top + 50}, HTLEFT},           {{outer.right - 1, outer.top + 50}, HTRIGHT},
        {{outer.left + 100, outer.top + 1}, HTTOP},           {{outer.left + 100, outer.bottom - 1}, HTBOTTOM},
        {{outer.left + 1, outer.top + 1}, HTTOPLEFT},         {{outer.right - 1, outer.top + 1}, HTTOPRIGHT},
        {{outer.left + 1, outer.bottom - 1}, HTBOTTOMLEFT},   {{outer.right - 1, outer.bottom - 1}, HTBOTTOMRIGHT},
        {{outer.right + 5, outer.bottom + 5}, HTNOWHERE},
    };
    for (const Case& c : cases) {
        // The WORD casts keep the low 16 bits of each coordinate, packed with x low and y high as
        // WM_NCHITTEST expects.
        const LPARAM at = MAKELPARAM(WORD(c.point.x), WORD(c.point.y));
        EXPECT_EQ(Desk().Send(window, WM_NCHITTEST, 0, at), c.hit) << c.point.x << "," << c.point.y;
    }
}

} // namespace
