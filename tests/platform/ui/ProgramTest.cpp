// Programs on the desktop: started from their installed file, their own
// state per process, and what ending a process frees.
#include "platform/ui/NamedMutexes.h"
#include "platform/ui/Shell.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "tests/platform/ui/DesktopFixture.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {

class ProgramTest : public DesktopFixture {};

// A program whose state lives in its App: a counter the window's messages bump.
class CounterApp : public App {
public:
    BOOL InitInstance() override
    {
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = Proc;
        windowClass.lpszClassName = "Counter";
        RegisterClass(&windowClass);
        mWindow = CreateWindowEx(0, "Counter", "counter", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
        return TRUE;
    }
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* app = static_cast<CounterApp*>(CurrentProcess()->GetApp());
        if (message == WM_USER) {
            // Returns the new count, so the first WM_USER sent to a fresh instance returns 1.
            ++app->mCount;
            return app->mCount;
        }
        if (message == WM_USER + 1) {
            // Ends the message loop with exit code 7, which becomes the process's exit code.
            PostQuitMessage(7);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    HWND mWindow = nullptr;
    int mCount = 0;
};

} // namespace

// A started program runs as the installed file under C:\Windows\System32 and gets its arguments
// one by one, spaces, quotes and empty ones unchanged.
TEST_F(ProgramTest, StartsFromItsInstalledFileWithTheArgumentsAsGiven)
{
    std::string path;
    std::vector<std::string> arguments;
    const uint32_t id = Start("Probe.exe", [&] {
        path = CurrentProcess()->Path();
        for (int32_t i = 0; i < ArgumentCount(); ++i) {
            arguments.emplace_back(Argument(i));
        }
        char folder[64];
        GetSystemDirectory(folder, sizeof folder);
        Log(folder);
        return FALSE;
    }, {"H with spaces", "\"quoted\"", ""});
    ASSERT_NE(id, 0u);
    // The process is still running right after Start; the body returning FALSE ends it during
    // Settle.
    EXPECT_TRUE(Desk().Running(id));
    Desk().Settle();
    EXPECT_EQ(path, "C:\\Windows\\System32\\Probe.exe");
    EXPECT_EQ(arguments, (std::vector<std::string>{"H with spaces", "\"quoted\"", ""}));
    EXPECT_EQ(mLog, (std::vector<std::string>{"C:\\Windows\\System32"}));
    EXPECT_FALSE(Desk().Running(id));
}

// Both failures return 0 and start no process, whether the file is missing or holds something that
// is not a program.
TEST_F(ProgramTest, AMissingFileOrAFileThatIsNoProgramDoesNotStart)
{
    EXPECT_EQ(Desk().StartProgram("C:\\Windows\\System32\\Nothing.exe", {}), 0u);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(mMachine.Files().Write("C:\\Data\\notes.txt", "plain text"));
    EXPECT_EQ(Desk().StartProgram("C:\\Data\\notes.txt", {}), 0u);
    EXPECT_TRUE(Desk().Processes().empty());
}

TEST_F(ProgramTest, APathIsFoundWhateverItsLetterCase)
{
    bool ran = false;
    mMachine.InstallProgram("VexaPanel.exe", uitest::ScriptProgram("VexaPanel", [&] {
        ran = true;
        return FALSE;
    }));
    // The same file is found with the drive, folders and name in any letter case.
    EXPECT_NE(Desk().StartProgram("c:\\WINDOWS\\system32\\vexapanel.EXE", {}), 0u);
    Desk().Settle();
    EXPECT_TRUE(ran);
}

TEST_F(ProgramTest, TwoInstancesKeepTheirOwnStateSideBySide)
{
    mMachine.InstallProgram("Counter.exe", Program{"Counter", [] { return std::make_unique<CounterApp>(); }});
    const uint32_t first = Desk().StartProgram("C:\\Windows\\System32\\Counter.exe", {});
    const uint32_t second = Desk().StartProgram("C:\\Windows\\System32\\Counter.exe", {});
    Desk().Settle();
    // Each process has its own App object, so the two counters cannot be shared.
    auto* firstApp = static_cast<CounterApp*>(Desk().Process(first)->GetApp());
    auto* secondApp = static_cast<CounterApp*>(Desk().Process(second)->GetApp());
    ASSERT_NE(firstApp, secondApp);
    EXPECT_EQ(Desk().Send(firstApp->mWindow, WM_USER, 0, 0), 1);
    EXPECT_EQ(Desk().Send(firstApp->mWindow, WM_USER, 0, 0), 2);
    EXPECT_EQ(Desk().Send(secondApp->mWindow, WM_USER, 0, 0), 1);

    // Posted, not sent, so the quit runs in the first process's loop; the second keeps running.
    Desk().Post(firstApp->mWindow, WM_USER + 1, 0, 0);
    Desk().Settle();
    EXPECT_FALSE(Desk().Running(first));
    EXPECT_EQ(Desk().Process(first)->ExitCode(), 7);
    EXPECT_TRUE(Desk().Running(second));
}

// Ending a process must take its windows, child included, its timer, the focus, the foreground
// window and its named mutex with it.
TEST_F(ProgramTest, EndingAProcessFreesItsWindowsTimersFocusAndMutexes)
{
    HWND window = nullptr;
    HWND child = nullptr;
    const uint32_t id = Start("Holder.exe", [&] {
        window = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        child = MakeWindow(nullptr, WS_CHILD | WS_VISIBLE, window, 5);
        SetTimer(window, 1, 100, nullptr);
        CreateMutex(nullptr, FALSE, "Held");
        SetFocus(child);
        return Loop();
    });
    // Runs long enough for the process to create everything and for the 100 ms timer to come due.
    Desk().RunFor(250);
    ASSERT_NE(Desk().Find(window), nullptr);
    EXPECT_EQ(Desk().Focus(), child);
    EXPECT_TRUE(Desk().Mutexes().Exists("Held"));

    Desk().EndProcess(id);
    EXPECT_FALSE(Desk().Running(id));
    EXPECT_EQ(Desk().Find(window), nullptr);
    EXPECT_EQ(Desk().Find(child), nullptr);
    EXPECT_EQ(Desk().Focus(), nullptr);
    EXPECT_EQ(Desk().Foreground(), nullptr);
    EXPECT_FALSE(Desk().Mutexes().Exists("Held"));
    EXPECT_TRUE(Desk().TopLevelWindows().empty());
    // Lets time run on past several periods of the timer after the process is gone; nothing is
    // asserted, the run must simply complete.
    Desk().RunFor(500);
}

TEST_F(ProgramTest, AProgramCanStartAnotherFromItsThread)
{
    std::vector<std::string> childArguments;
    mMachine.InstallProgram("Child.exe", uitest::ScriptProgram("Child", [&] {
        childArguments.emplace_back(Argument(0));
        return FALSE;
    }));
    Start("Parent.exe", [&] {
        // Another process can be started from inside a program's own thread through the desktop,
        // with arguments passed as given.
        CallerDesktop("test").StartProgram("C:\\Windows\\System32\\Child.exe", {"from parent"});
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(childArguments, (std::vector<std::string>{"from parent"}));
}
