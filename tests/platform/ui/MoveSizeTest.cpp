// The user's mouse on a window's frame: the scripted move and size loop,
// non-client mouse moves and the right click's context-menu request.
#include "tests/platform/ui/DesktopFixture.h"

#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/UserInput.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {

// Drives a frame window through the simulated user and logs what its handler sees.
class MoveSizeTest : public DesktopFixture {
protected:
    // A window at (10, 10) 200 x 100 whose moving handler shifts the
    // rectangle 5 to the right, whose sizing handler keeps it, with a
    // minimum track width of 150 and a 50 ms timer.
    void StartWindow()
    {
        Start("Frame", [this] {
            mWindow = MakeWindow([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                // GetMessagePos packs two 16-bit coordinates; casting through int16_t keeps
                // negative screen positions negative.
                POINT at{int16_t(LOWORD(GetMessagePos())), int16_t(HIWORD(GetMessagePos()))};
                switch (message) {
                case kRun:
                    (*reinterpret_cast<std::function<void()>*>(lParam))();
                    return 0;
                case WM_ENTERSIZEMOVE:
                    Log("enter");
                    return 0;
                case WM_EXITSIZEMOVE:
                    Log("exit");
                    return 0;
                // Moves the proposed rectangle 5 pixels right and logs the window's current left.
                // Comparing the two shows when the window itself has moved.
                case WM_MOVING: {
                    auto* rect = reinterpret_cast<RECT*>(lParam);
                    rect->left += 5;
                    rect->right += 5;
                    RECT now;
                    GetWindowRect(hwnd, &now);
                    Log("moving at " + std::to_string(at.x) + "," + std::to_string(at.y) + " window left " +
                        std::to_string(now.left));
                    return TRUE;
                }
                case WM_SIZING:
                    Log("sizing side " + std::to_string(wParam));
                    return TRUE;
                // A minimum track width of 150, which the left-edge sizing case runs into.
                case WM_GETMINMAXINFO:
                    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = 150;
                    return 0;
                case WM_TIMER:
                    ++mTicks;
                    return 0;
                case WM_NCMOUSEMOVE:
                    Log("nc move " + std::to_string(wParam) + " at " + std::to_string(int16_t(LOWORD(lParam))) + "," +
                        std::to_string(int16_t(HIWORD(lParam))));
                    return 0;
                case WM_MOUSEMOVE:
                    Log("move");
                    return 0;
                case WM_CONTEXTMENU:
                    Log("context menu for " + std::string(reinterpret_cast<HWND>(wParam) == hwnd ? "itself" : "a child") +
                        " at " + std::to_string(int16_t(LOWORD(lParam))) + "," + std::to_string(int16_t(HIWORD(lParam))));
                    return 0;
                default:
                    return std::nullopt;
                }
            }, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            // Timer 1 fires every 50 ms. mTicks proves that messages keep flowing during a drag.
            SetTimer(mWindow, 1, 50, nullptr);
            // A child with control id 7 and no handler, placed at client (100, 40) with size 50 x
            // 30.
            mChild = MakeWindow({}, WS_CHILD | WS_VISIBLE, mWindow, 7);
            SetWindowPos(mChild, nullptr, 100, 40, 50, 30, SWP_NOZORDER);
            return Loop();
        });
        Desk().Settle();
    }

    RECT Rect() { return Desk().ScreenRect(*Desk().Find(mWindow)); }

    // Runs `code` on the window's thread.
    void OnThread(std::function<void()> code) { Desk().Send(mWindow, kRun, 0, reinterpret_cast<LPARAM>(&code)); }

    // The same value as the dialog fixture's kRun, declared separately for this fixture.
    static constexpr UINT kRun = WM_USER + 50;

    HWND mWindow = nullptr;
    HWND mChild = nullptr;
    int mTicks = 0;
};

TEST_F(MoveSizeTest, ACaptionDragMovesTheWindowWhereItsHandlerSays)
{
    StartWindow();
    UserInput user(Desk());
    const RECT start = Rect();
    mLog.clear();
    // Grabs the caption at (100, 15) and steps through two points, 100 ms each; an empty string
    // means the drag ran.
    EXPECT_EQ(user.DragFrame(mWindow, POINT{100, 15}, {POINT{150, 45}, POINT{300, 215}}, 100), "");
    ASSERT_EQ(Desk().Records().drags.size(), 1u);
    const DragRecord& drag = Desk().Records().drags[0];
    EXPECT_FALSE(drag.sizing);
    EXPECT_TRUE(drag.finished);
    ASSERT_EQ(drag.steps.size(), 2u);
    // Step one: the cursor moved by (50, 30), so the frame moves by (50, 30) and the handler adds
    // 5 more to x.
    EXPECT_EQ(drag.steps[0].in, (RECT{start.left + 50, start.top + 30, start.right + 50, start.bottom + 30}));
    EXPECT_EQ(drag.steps[0].out, (RECT{start.left + 55, start.top + 30, start.right + 55, start.bottom + 30}));
    // Each step moves on from the handler's last answer.
    EXPECT_EQ(drag.steps[1].in, (RECT{start.left + 205, start.top + 200, start.right + 205, start.bottom + 200}));
    EXPECT_EQ(drag.steps[1].out, (RECT{start.left + 210, start.top + 200, start.right + 210, start.bottom + 200}));
    EXPECT_EQ(Rect(), drag.steps[1].out);
    // The handler reads each step's cursor as the message's position, and
    // the window follows the handler's rectangle step by step.
    EXPECT_EQ(mLog, (std::vector<std::string>{"nc move 2 at 100,15", "enter", "moving at 150,45 window left 10",
                                              "moving at 300,215 window left 65", "exit"}));
    // Two steps of 100 ms: the 50 ms timer ticked between them.
    EXPECT_GE(mTicks, 3);
}

TEST_F(MoveSizeTest, WithoutFullWindowDraggingTheWindowMovesOnceAtTheRelease)
{
    StartWindow();
    // With full-window dragging off, the window stays at left 10 through every step and moves only
    // at the release, to the last out.
    Desk().Settings().dragFullWindows = false;
    UserInput user(Desk());
    mLog.clear();
    EXPECT_EQ(user.DragFrame(mWindow, POINT{100, 15}, {POINT{150, 45}, POINT{300, 215}}), "");
    EXPECT_EQ(mLog[3], "moving at 300,215 window left 10");
    EXPECT_EQ(Rect(), Desk().Records().drags[0].steps[1].out);
}

TEST_F(MoveSizeTest, ABorderDragSizesTheDraggedSidesWithinTheTrackSizes)
{
    StartWindow();
    UserInput user(Desk());
    const RECT start = Rect();
    // Cases: the right edge moves 40 outward. The left edge moved 100 inward would leave 100,
    // below the 150 minimum, so the width stays 150. The bottom-right corner moves by (10, 20).
    // The top dragged 2000 down stops at kMinTrackHeight.
    struct Case {
        POINT grab;
        POINT to;
        WPARAM side;
        RECT in;
    };
    // Each from the window's place at the start, back there after.
    const Case cases[] = {
        {{start.right - 2, 60}, {start.right + 38, 90}, WMSZ_RIGHT, {start.left, start.top, start.right + 40, start.bottom}},
        {{start.left + 1, 60}, {start.left + 101, 60}, WMSZ_LEFT, {start.right - 150, start.top, start.right, start.bottom}},
        {{start.right - 2, start.bottom - 2}, {start.right + 8, start.bottom + 18}, WMSZ_BOTTOMRIGHT,
         {start.left, start.top, start.right + 10, start.bottom + 20}},
        {{60, start.top + 1}, {60, start.top + 2000}, WMSZ_TOP, {start.left, start.bottom - kMinTrackHeight, start.right, start.bottom}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user.DragFrame(mWindow, c.grab, {c.to}), "") << c.side;
        const DragRecord& drag = Desk().Records().drags.back();
        EXPECT_TRUE(drag.sizing);
        EXPECT_EQ(drag.side, c.side);
        EXPECT_EQ(drag.minTrack.x, 150);
        ASSERT_EQ(drag.steps.size(), 1u);
        EXPECT_EQ(drag.steps[0].in, c.in) << c.side;
        EXPECT_EQ(Rect(), c.in) << c.side;
        // Puts the window back from the window's own thread, so each case starts from the same
        // place.
        OnThread([&] { SetWindowPos(mWindow, nullptr, start.left, start.top, start.Width(), start.Height(), SWP_NOZORDER); });
    }
}

TEST_F(MoveSizeTest, ThePressElsewhereDragsNothing)
{
    StartWindow();
    UserInput user(Desk());
    const RECT start = Rect();
    // A press in the client area is refused. After the style loses its sizing frame, the border is
    // refused too.
    EXPECT_EQ(user.DragFrame(mWindow, POINT{60, 60}, {POINT{300, 300}}), "the point is in the client area");
    OnThread([&] { SetWindowLongPtr(mWindow, GWL_STYLE, WS_OVERLAPPED | WS_CAPTION | WS_BORDER | WS_VISIBLE); });
    EXPECT_EQ(user.DragFrame(mWindow, POINT{start.right - 1, 60}, {POINT{300, 300}}),
              "the frame there neither moves nor sizes the window");
    EXPECT_EQ(Rect(), start);
    EXPECT_TRUE(Desk().Records().drags.empty());
    // No drag was recorded and the left button was left up.
    EXPECT_FALSE(Desk().Settings().leftDown);
}

TEST_F(MoveSizeTest, TheMouseOverTheFrameMovesInTheNonClientArea)
{
    StartWindow();
    UserInput user(Desk());
    mLog.clear();
    // The caption gives hit code 2 and the client area a plain mouse move. The left border at (10,
    // 60) gives 10 (HTLEFT).
    user.MoveTo(POINT{100, 15});
    user.MoveTo(POINT{60, 60});
    user.MoveTo(POINT{10, 60});
    EXPECT_EQ(mLog, (std::vector<std::string>{"nc move 2 at 100,15", "move", "nc move 10 at 10,60"}));
}

TEST_F(MoveSizeTest, ARightClickAsksForTheContextMenuAndAChildPassesItOn)
{
    StartWindow();
    UserInput user(Desk());
    mLog.clear();
    // Clicks are given in client coordinates and WM_CONTEXTMENU reports screen coordinates. The
    // child has no handler, so its default handling passes the request to the parent, with the
    // child's handle in wParam.
    EXPECT_EQ(user.RightClick(mWindow, POINT{20, 20}), "");
    EXPECT_EQ(user.RightClick(mChild, POINT{10, 10}), "");
    const RECT client = Desk().ClientScreenRect(*Desk().Find(mWindow));
    const RECT child = Desk().ClientScreenRect(*Desk().Find(mChild));
    EXPECT_EQ(mLog, (std::vector<std::string>{
                        "move",
                        "context menu for itself at " + std::to_string(client.left + 20) + "," + std::to_string(client.top + 20),
                        "context menu for a child at " + std::to_string(child.left + 10) + "," + std::to_string(child.top + 10)}));
}

} // namespace
