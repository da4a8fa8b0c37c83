#pragma once
// A machine with its desktop, programs written inline as lambdas, and test
// windows whose handler is a lambda. The message log is written only by the
// UI thread that runs and read by the test between runs.

#include "platform/machine/Machine.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/User.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

using Handler = std::function<std::optional<ui::LRESULT>(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM)>;

// A program whose InitInstance is the given function.
class ScriptApp : public ui::App {
public:
    explicit ScriptApp(std::function<ui::BOOL()> init) : mInit(std::move(init)) {}
    ui::BOOL InitInstance() override { return mInit(); }

private:
    std::function<ui::BOOL()> mInit;
};

inline ui::Program ScriptProgram(const std::string& name, std::function<ui::BOOL()> init)
{
    return ui::Program{name, [init] { return std::make_unique<ScriptApp>(init); }};
}

inline ui::LRESULT TestWindowProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message == ui::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<Handler*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    if (handler != nullptr && *handler) {
        if (std::optional<ui::LRESULT> result = (*handler)(hwnd, message, wParam, lParam)) {
            return *result;
        }
    }
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// Registers the test class in the calling process (once per process).
inline void RegisterTestClass()
{
    ui::WNDCLASS windowClass;
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.lpszClassName = "TestWindow";
    ui::RegisterClass(&windowClass);
}

// A child of `parent` by its control id.
inline ui::HWND ChildById(ui::Desktop& desktop, ui::HWND parent, intptr_t id)
{
    ui::Window* window = desktop.Find(parent);
    for (ui::Window* child : window == nullptr ? std::vector<ui::Window*>{} : window->children) {
        if (child->controlId == id) {
            return child->handle;
        }
    }
    return nullptr;
}

class DesktopFixture : public ::testing::Test {
protected:
    ui::Desktop& Desk() { return mMachine.Desktop(); }

    // Installs and starts a program; its process id.
    uint32_t Start(const std::string& name, std::function<ui::BOOL()> init, std::vector<std::string> arguments = {})
    {
        const std::string path = mMachine.InstallProgram(name, ScriptProgram(name, std::move(init)));
        return Desk().StartProgram(path, std::move(arguments));
    }

    // On a UI thread: a test window with the handler (kept by the fixture).
    ui::HWND MakeWindow(Handler handler, ui::DWORD style = ui::WS_OVERLAPPEDWINDOW, ui::HWND parent = nullptr,
                        intptr_t id = 0, const char* text = "")
    {
        RegisterTestClass();
        mHandlers.push_back(std::move(handler));
        return ui::CreateWindowEx(0, "TestWindow", text, style, 10, 10, 200, 100, parent,
                                  reinterpret_cast<ui::HMENU>(id), nullptr, &mHandlers.back());
    }

    // The message loop for a program's InitInstance that then returns FALSE.
    static ui::BOOL Loop()
    {
        ui::MSG msg;
        while (ui::GetMessage(&msg, nullptr, 0, 0)) {
            ui::DispatchMessage(&msg);
        }
        return ui::FALSE;
    }

    void Log(std::string line) { mLog.push_back(std::move(line)); }

    // Handlers outlive the machine's windows.
    std::deque<Handler> mHandlers;
    std::vector<std::string> mLog;
    machine::Machine mMachine;
};

} // namespace uitest
