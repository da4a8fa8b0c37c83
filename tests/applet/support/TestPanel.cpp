/*
 * Runs the panel program for the tests. The first instance creates a named mutex and a window that
 * answers a registered probe message with the probe's own number. A later instance sees the mutex
 * already exists (or gets access denied), so it sends the probe to each top-level window and
 * brings the first window that answers to the foreground. It then returns FALSE from InitInstance.
 * Each instance appends one line to the shared PanelLog, which the tests compare.
 */
#include "tests/applet/support/TestPanel.h"

#include "platform/ui/Messages.h"
#include "platform/ui/User.h"
#include "platform/win32/LastError.h"

#include <memory>

namespace applettest {

namespace {

constexpr const char* kMutexName = "VexaCPL-A01A008F-B66F-4399-A473-A99956FCC8F8";
constexpr const char* kProbeName = "Vexa_UWM_ARE_YOU_ME";

ui::LRESULT PanelWindowProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Registering the same name gives the same number in each instance, so the window recognises a
    // probe sent by another instance.
    const ui::UINT probe = ui::RegisterWindowMessage(kProbeName);
    if (message == probe) {
        return ui::LRESULT(probe);
    }
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

struct Search {
    ui::UINT probe;
    ui::HWND found = nullptr;
};

ui::BOOL AskWindow(ui::HWND hwnd, ui::LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    uintptr_t answer = 0;
    // The 200 ms timeout with abort-if-hung keeps a hung window from stalling the search.
    if (ui::SendMessageTimeout(hwnd, search->probe, 0, 0, ui::SMTO_ABORTIFHUNG | ui::SMTO_BLOCK, 200, &answer) != 0 &&
        answer == search->probe) {
        search->found = hwnd;
        // FALSE stops EnumWindows at the first window that answers.
        return ui::FALSE;
    }
    return ui::TRUE;
}

class TestPanelApp : public ui::App {
public:
    explicit TestPanelApp(PanelLog& log) : mLog(log) {}

    ui::BOOL InitInstance() override
    {
        const ui::UINT probe = ui::RegisterWindowMessage(kProbeName);
        mMutex = ui::CreateMutex(nullptr, ui::FALSE, kMutexName);
        // Read straight after CreateMutex, before any other call can change the last error.
        const ui::DWORD error = win32::GetLastError();
        if (error == ui::ERROR_ALREADY_EXISTS || error == win32::ERROR_ACCESS_DENIED) {
            Search search{probe};
            ui::EnumWindows(AskWindow, reinterpret_cast<ui::LPARAM>(&search));
            if (search.found != nullptr) {
                ui::SetForegroundWindow(search.found);
            }
            mLog.events.push_back(search.found != nullptr ? "second panel handed over" : "second panel found none");
            return ui::FALSE;
        }
        ui::WNDCLASS windowClass;
        windowClass.lpfnWndProc = PanelWindowProc;
        windowClass.lpszClassName = "TestPanel";
        ui::RegisterClass(&windowClass);
        ui::CreateWindowEx(0, "TestPanel", "Vexa Control Panel", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 40, 40, 300,
                           200, nullptr, nullptr, nullptr, nullptr);
        mLog.events.push_back("first panel runs");
        return ui::TRUE;
    }

private:
    PanelLog& mLog;
    // Holding the handle for the app's lifetime keeps the named mutex in place while the first
    // panel runs.
    ui::HANDLE mMutex = nullptr;
};

} // namespace

ui::Program TestPanelProgram(PanelLog& log)
{
    return ui::Program{"VexaPanel", [&log] { return std::make_unique<TestPanelApp>(log); }};
}

} // namespace applettest
