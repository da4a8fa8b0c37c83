// The window tree: position changes and their hook, focus moves, foreground.
#include "platform/ui/UserInput.h"
#include "tests/platform/ui/DesktopFixture.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {
class WindowTest : public DesktopFixture {};

// Names the two focus messages for the log; any other message is logged as its number.
std::string Name(UINT message)
{
    switch (message) {
    case WM_SETFOCUS:
        return "setfocus";
    case WM_KILLFOCUS:
        return "killfocus";
    default:
        return std::to_string(message);
    }
}
} // namespace

TEST_F(WindowTest, EveryVisibilityChangePassesTheHookWhichMayClearTheShowFlag)
{
    bool refuse = true;
    HWND window = nullptr;
    std::vector<std::string> seen;
    Start("Hook.exe", [&] {
        // The hook classifies each WM_WINDOWPOSCHANGING by its show or hide flag, and while refuse
        // is set it clears SWP_SHOWWINDOW so the window stays hidden.
        const uitest::Handler hook = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_WINDOWPOSCHANGING) {
                auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
                seen.push_back((position->flags & SWP_SHOWWINDOW) ? "show" : (position->flags & SWP_HIDEWINDOW) ? "hide" : "move");
                if (refuse) {
                    position->flags &= ~SWP_SHOWWINDOW;
                }
            }
            return std::nullopt;
        };
        // Creating with WS_VISIBLE already passes the hook and is refused, giving the first "show"
        // and the first "hidden".
        window = MakeWindow(hook, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        Log(IsWindowVisible(window) ? "visible" : "hidden");
        ShowWindow(window, SW_SHOW);
        // ShowWindow and SetWindowPos with SWP_SHOWWINDOW both reach the hook, giving the second
        // and third "show"; both are refused.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        Log(IsWindowVisible(window) ? "visible" : "hidden");
        refuse = false;
        ShowWindow(window, SW_SHOW);
        Log(IsWindowVisible(window) ? "visible" : "hidden");
        ShowWindow(window, SW_HIDE);
        Log(IsWindowVisible(window) ? "visible" : "hidden");
        return FALSE;
    });
    Desk().Settle();
    // Five entries: three refused shows, one accepted show, then the hide.
    EXPECT_EQ(seen, (std::vector<std::string>{"show", "show", "show", "show", "hide"}));
    EXPECT_EQ(mLog, (std::vector<std::string>{"hidden", "hidden", "visible", "hidden"}));
}

TEST_F(WindowTest, HidingDisablingOrDestroyingTheFocusMovesItToTheParentBeforeTheCallReturns)
{
    enum class Action { Hide, Disable, Destroy, HideParent };
    for (const Action action : {Action::Hide, Action::Disable, Action::Destroy, Action::HideParent}) {
        mLog.clear();
        // The value 1 marks "never set"; after the call the focus is mapped to 2 for the pane and
        // 3 for the dialog, so the checks run outside the process without comparing handles.
        HWND focusAfter = reinterpret_cast<HWND>(1);
        HWND dialogHandle = nullptr;
        const uint32_t id = Start("Focus.exe", [&] {
            const uitest::Handler logger = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
                    Log(Name(message));
                }
                return std::nullopt;
            };
            // The window tree is dialog, then pane, then edit; only the edit logs, so the parents'
            // own focus messages never appear.
            HWND dialog = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            dialogHandle = dialog;
            HWND pane = MakeWindow(nullptr, WS_CHILD | WS_VISIBLE, dialog, 3);
            HWND edit = MakeWindow(logger, WS_CHILD | WS_VISIBLE, pane, 4);
            SetFocus(edit);
            // Clearing here drops the "setfocus" caused by SetFocus(edit), leaving only what the
            // action causes.
            mLog.clear();
            switch (action) {
            case Action::Hide:
                ShowWindow(edit, SW_HIDE);
                break;
            case Action::Disable:
                EnableWindow(edit, FALSE);
                break;
            case Action::Destroy:
                DestroyWindow(edit);
                break;
            case Action::HideParent:
                ShowWindow(pane, SW_HIDE);
                break;
            }
            Log("returned");
            focusAfter = GetFocus();
            focusAfter = focusAfter == pane ? reinterpret_cast<HWND>(2) : focusAfter == dialog ? reinterpret_cast<HWND>(3) : focusAfter;
            return FALSE;
        });
        Desk().Settle();
        EXPECT_FALSE(Desk().Running(id));
        // "killfocus" before "returned" shows the focus left the edit inside the call itself.
        EXPECT_EQ(mLog, (std::vector<std::string>{"killfocus", "returned"})) << int(action);
        // To the parent of the window the call was made on.
        EXPECT_EQ(focusAfter, reinterpret_cast<HWND>(action == Action::HideParent ? 3 : 2)) << int(action);
        static_cast<void>(dialogHandle);
    }
}

TEST_F(WindowTest, SetFocusAnswersThePreviousFocusAndFailsOnADisabledWindow)
{
    Start("SetFocus.exe", [&] {
        // None of these windows is visible; a hidden child still takes focus, while a disabled one
        // is refused with a null answer and the focus stays put.
        HWND top = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW);
        HWND first = MakeWindow(nullptr, WS_CHILD, top, 1);
        HWND second = MakeWindow(nullptr, WS_CHILD | WS_DISABLED, top, 2);
        Log(SetFocus(first) == nullptr ? "none before" : "?");
        Log(GetFocus() == first ? "hidden window takes focus" : "?");
        Log(SetFocus(second) == nullptr && GetFocus() == first ? "disabled refused" : "?");
        EnableWindow(second, TRUE);
        // Once enabled, SetFocus succeeds and answers the window that held focus before.
        Log(SetFocus(second) == first ? "previous answered" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"none before", "hidden window takes focus", "disabled refused",
                                              "previous answered"}));
}

TEST_F(WindowTest, ForegroundFollowsHiddenWindowsAndHidingMovesItOn)
{
    Start("Front.exe", [&] {
        HWND back = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND hidden = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW);
        HWND front = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        // The window created last is the foreground, and EnumWindows lists top-level windows from
        // newest to oldest, hidden ones included.
        Log(GetForegroundWindow() == front ? "front" : "?");
        std::vector<HWND> listed;
        EnumWindows(
            [](HWND hwnd, LPARAM lParam) {
                reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&listed));
        Log(listed == std::vector<HWND>{front, hidden, back} ? "hidden listed" : "?");
        // A hidden window can become the foreground without being shown.
        SetForegroundWindow(hidden);
        Log(GetForegroundWindow() == hidden && !IsWindowVisible(hidden) ? "hidden foreground" : "?");
        SetForegroundWindow(front);
        // Hiding the foreground passes it to the next visible window in that order, skipping the
        // hidden one; hiding the last visible window leaves no foreground.
        ShowWindow(front, SW_HIDE);
        Log(GetForegroundWindow() == back ? "next visible" : "?");
        ShowWindow(back, SW_HIDE);
        Log(GetForegroundWindow() == nullptr ? "none" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"front", "hidden listed", "hidden foreground", "next visible", "none"}));
}

TEST_F(WindowTest, ShowStatesMinimiseAndMaximiseThroughTheStyle)
{
    Start("States.exe", [&] {
        HWND window = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        // Minimising is seen both through IsIconic and through WS_MINIMIZE in the style;
        // maximising clears the iconic state, and restoring clears both.
        ShowWindow(window, SW_SHOWMINIMIZED);
        Log(IsIconic(window) && (GetWindowLongPtr(window, GWL_STYLE) & WS_MINIMIZE) ? "minimised" : "?");
        ShowWindow(window, SW_SHOWMAXIMIZED);
        Log(IsZoomed(window) && !IsIconic(window) ? "maximised" : "?");
        ShowWindow(window, SW_RESTORE);
        Log(!IsZoomed(window) && !IsIconic(window) ? "restored" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"minimised", "maximised", "restored"}));
}

TEST_F(WindowTest, ChildrenKeepCreationOrderAndClientAreasLieInsideTheFrame)
{
    Start("Tree.exe", [&] {
        HWND top = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND first = MakeWindow(nullptr, WS_CHILD | WS_VISIBLE, top, 1);
        HWND second = MakeWindow(nullptr, WS_CHILD | WS_VISIBLE, top, 2);
        // Children keep creation order: GW_CHILD gives the first, GW_HWNDNEXT the next sibling,
        // and MakeWindow's last argument becomes the control id.
        Log(GetWindow(top, GW_CHILD) == first && GetWindow(first, GW_HWNDNEXT) == second ? "tab order" : "?");
        Log(GetDlgItem(top, 2) == second && GetDlgCtrlID(second) == 2 ? "ids" : "?");
        RECT outer;
        RECT client;
        GetWindowRect(top, &outer);
        GetClientRect(top, &client);
        // The client rect starts at 0,0, so its right and bottom are its width and height, which
        // must be smaller than the frame's.
        Log(client.right < outer.Width() && client.bottom < outer.Height() ? "frame" : "?");
        POINT origin{0, 0};
        ClientToScreen(first, &origin);
        RECT childOuter;
        GetWindowRect(first, &childOuter);
        // The child's client origin in screen coordinates equals its window's top-left corner.
        Log(origin.x == childOuter.left && origin.y == childOuter.top ? "child origin" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"tab order", "ids", "frame", "child origin"}));
}

TEST_F(WindowTest, EachMoveAsksTheParentFirstThenShowsTheClassCursor)
{
    bool parentDecides = false;
    HWND child = nullptr;
    Start("Cursor.exe", [&] {
        HWND top = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_SETCURSOR && parentDecides) {
                SetCursor(LoadCursor(nullptr, IDC_ARROW));
                return TRUE;
            }
            return std::nullopt;
        }, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        WNDCLASS link;
        link.lpfnWndProc = DefWindowProc;
        link.hCursor = LoadCursor(nullptr, IDC_HAND);
        link.lpszClassName = "Link";
        RegisterClass(&link);
        // The child's class names the hand cursor, and DefWindowProc handles its WM_SETCURSOR.
        child = CreateWindowEx(0, "Link", "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top, nullptr, nullptr, nullptr);
        return Loop();
    });
    Desk().Settle();
    UserInput input(Desk());
    const RECT rect = Desk().ScreenRect(*Desk().Find(child));
    EXPECT_EQ(input.MoveTo(POINT{rect.left + 3, rect.top + 3}), "");
    // With the parent passing, the cursor recorded is the class's hand cursor, the value IDC_HAND
    // carries.
    EXPECT_EQ(Desk().Records().cursor, reinterpret_cast<HCURSOR>(32649));
    parentDecides = true;
    // The point moves one pixel so a new move is delivered; now the parent answers WM_SETCURSOR
    // first with the arrow and returns TRUE, so the class cursor is not shown.
    EXPECT_EQ(input.MoveTo(POINT{rect.left + 4, rect.top + 3}), "");
    EXPECT_EQ(Desk().Records().cursor, reinterpret_cast<HCURSOR>(32512));
}
