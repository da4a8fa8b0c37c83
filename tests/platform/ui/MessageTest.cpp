// Sending and posting: synchronous and re-entrant sends, cross-thread sends
// and their time-outs, registered messages, stale handles.
#include "platform/win32/LastError.h"
#include "platform/win32/Synchronization.h"
#include "tests/platform/ui/DesktopFixture.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {
// Uses the desktop fixture unchanged; each test starts its own programs.
class MessageTest : public DesktopFixture {};
} // namespace

TEST_F(MessageTest, RegisteredIdsStartAt0xC000AndAreOnePerNameWhateverTheCase)
{
    UINT first = 0;
    UINT again = 0;
    UINT other = 0;
    UINT second = 0;
    // Registering the same name twice in one process gives the same id. The name in different
    // case, registered from a second process, must map to that same id.
    Start("One.exe", [&] {
        first = RegisterWindowMessage("Vexa_UWM_ARE_YOU_ME");
        again = RegisterWindowMessage("Vexa_UWM_ARE_YOU_ME");
        other = RegisterWindowMessage("Another");
        return FALSE;
    });
    Start("Two.exe", [&] {
        second = RegisterWindowMessage("VEXA_uwm_are_you_me");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(second, first);
    EXPECT_NE(other, first);
    EXPECT_GE(other, 0xC000u);
}

TEST_F(MessageTest, ACrossThreadSendIsAnsweredWhileTheSenderHandlesSendsToItsOwnWindows)
{
    HWND server = nullptr;
    // While handling WM_USER, the server sends a message back to the client window named in
    // lParam.
    Start("Server.exe", [&] {
        server = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_USER) {
                Log("server asks back");
                const LRESULT back = SendMessage(reinterpret_cast<HWND>(lParam), WM_USER + 1, 0, 0);
                Log("server got " + std::to_string(back));
                return back + 1;
            }
            return std::nullopt;
        });
        return Loop();
    });
    Start("Client.exe", [&] {
        HWND client = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER + 1) {
                Log("client answers");
                return 41;
            }
            return std::nullopt;
        });
        // The client posts to itself before it sends. Blocked in SendMessage, it must still handle
        // the server's nested send to its own window, while the posted message stays queued.
        PostMessage(client, WM_USER + 2, 0, 0);
        const LRESULT answer = SendMessage(server, WM_USER, 0, reinterpret_cast<LPARAM>(client));
        Log("client got " + std::to_string(answer));
        MSG msg;
        // Removes the first queued message, to show that the post survived the nested send.
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        Log(msg.message == WM_USER + 2 ? "posted kept" : "posted lost");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"server asks back", "client answers", "server got 41", "client got 42",
                                              "posted kept"}));
}

TEST_F(MessageTest, AWindowDestroyedInItsOwnDispatchIsFreedAfterItUnwinds)
{
    HWND window = nullptr;
    Start("Self.exe", [&] {
        window = MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER) {
                // The window is destroyed inside its own dispatch. WM_DESTROY is logged first,
                // IsWindow turns false at once, and the 5 returned here still reaches the sender.
                DestroyWindow(hwnd);
                Log(IsWindow(hwnd) ? "alive" : "gone");
                // A destroyed window answers nothing more, even inside its own dispatch.
                Log(GetWindowLongPtr(hwnd, GWLP_USERDATA) == 0 ? "no data" : "data");
                return 5;
            }
            if (message == WM_DESTROY) {
                Log("destroy");
            }
            return std::nullopt;
        });
        Log("answer " + std::to_string(SendMessage(window, WM_USER, 0, 0)));
        // A stale handle fails harmlessly, and no new window reuses it.
        Log("stale " + std::to_string(SendMessage(window, WM_USER, 0, 0)) + " " + std::to_string(PostMessage(window, WM_USER, 0, 0)));
        // A null handler makes TestWindowProc fall through to DefWindowProc.
        HWND next = MakeWindow(nullptr);
        Log(next == window ? "reused" : "fresh");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"destroy", "gone", "no data", "answer 5", "stale 0 0", "fresh"}));
}

TEST_F(MessageTest, SendMessageTimeoutFailsAtOnceOrOnTheClockAsTheTargetIs)
{
    UINT probe = 0;
    HWND healthy = nullptr;
    HWND sleeper = nullptr;
    HWND gone = nullptr;
    HWND hungWindow = nullptr;
    // Its process id is kept so that SetHung can mark it hung once everything has settled.
    const uint32_t hung = Start("Hung.exe", [&] {
        hungWindow = MakeWindow(nullptr);
        return Loop();
    });
    Start("Target.exe", [&] {
        probe = RegisterWindowMessage("probe");
        // The probe is answered with its own id. WM_USER sleeps 1000 ms, well past the 200 ms
        // time-out used below.
        healthy = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == probe) {
                return LRESULT(probe);
            }
            if (message == WM_USER) {
                win32::Sleep(1000);
                return 0;
            }
            return std::nullopt;
        });
        // Destroyed right away, so its handle is stale for the caller.
        gone = MakeWindow(nullptr);
        DestroyWindow(gone);
        return Loop();
    });
    Desk().Settle();
    // The same window as healthy; only the message sent to it differs.
    sleeper = healthy;
    Desk().SetHung(hung, true);

    struct Outcome {
        const char* name;
        LRESULT ok;
        uintptr_t result;
        DWORD error;
        uint32_t elapsed;
    };
    std::vector<Outcome> outcomes;
    Start("Caller.exe", [&] {
        const auto call = [&](const char* name, HWND hwnd, UINT message) {
            uintptr_t result = 0;
            const DWORD before = GetTickCount();
            // Clearing the last error first means any error read afterwards comes from this call
            // alone. The error is recorded only on failure.
            win32::SetLastError(0);
            // SMTO_ABORTIFHUNG is what makes the hung target fail without waiting for the 200 ms
            // time-out.
            const LRESULT ok = SendMessageTimeout(hwnd, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &result);
            outcomes.push_back({name, ok, result, ok ? 0 : win32::GetLastError(), GetTickCount() - before});
        };
        call("healthy", healthy, probe);
        call("hung", hungWindow, probe);
        call("sleeping", sleeper, WM_USER);
        call("destroyed", gone, probe);
        return FALSE;
    });
    // 2000 ms covers the sleeper's 1000 ms, so the target finishes its handler.
    Desk().RunFor(2000);
    ASSERT_EQ(outcomes.size(), 4u);
    // Expected clock readings: healthy answers at 0. Hung fails at 0 with ERROR_TIMEOUT. Sleeping
    // waits out exactly 200 ms with ERROR_TIMEOUT. Destroyed fails at 0 with
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(outcomes[0].ok, 1);
    EXPECT_EQ(outcomes[0].result, probe);
    EXPECT_EQ(outcomes[0].elapsed, 0u);
    EXPECT_EQ(outcomes[1].ok, 0);
    EXPECT_EQ(outcomes[1].error, ERROR_TIMEOUT);
    EXPECT_EQ(outcomes[1].elapsed, 0u);
    EXPECT_EQ(outcomes[2].ok, 0);
    EXPECT_EQ(outcomes[2].error, ERROR_TIMEOUT);
    EXPECT_EQ(outcomes[2].elapsed, 200u);
    EXPECT_EQ(outcomes[3].ok, 0);
    EXPECT_EQ(outcomes[3].error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(outcomes[3].elapsed, 0u);
}

TEST_F(MessageTest, AWaitingThreadTakesSentMessagesBeforePostedOnes)
{
    HWND window = nullptr;
    Start("Waiter.exe", [&] {
        window = MakeWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER) {
                Log((wParam ? "sent " : "posted ") + std::to_string(wParam));
            }
            return std::nullopt;
        });
        // The 10 ms sleep keeps the waiter from reading its queue until both the post and the send
        // have arrived.
        win32::Sleep(10);
        return Loop();
    });
    Desk().Settle();
    // The post is queued before Sender.exe sends, yet the log requires the sent message to be
    // handled first.
    Desk().Post(window, WM_USER, 0, 0);
    Start("Sender.exe", [&] {
        SendMessage(window, WM_USER, 1, 0);
        return FALSE;
    });
    Desk().RunFor(20);
    EXPECT_EQ(mLog, (std::vector<std::string>{"sent 1", "posted 0"}));
}
