/*
 * Gives each test a machine whose desktop runs Glimmer, installed once per test and started by
 * StartGlimmer, which waits until Bar finds a main window with a handle. OnBar registers a handler
 * for a private message and sends it, so test code runs on the bar's own thread between desktop
 * runs. InProcess installs a one-off helper program that runs its work from InitInstance and ends.
 * WriteValue and ReadValue use it to reach Glimmer's registry key from a process of their own, and
 * Row turns the bar's cell grid back into text.
 */
#pragma once
// Glimmer installed on a machine's desktop, its bar reached between runs,
// code run on the bar's own thread, and a helper program for the registry.

#include "lcd/CGlimmerApp.h"
#include "lcd/CGlimmerBar.h"
#include "platform/machine/Machine.h"
#include "platform/ui/AppBars.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/GdiTable.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/User.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lcdtest {

using namespace ui;
using win32::WCHAR;

// InitInstance runs the work and returns FALSE, so the app ends without a message loop of its own.
// Work that needs one, like the slide test's window, runs its own loop.
class ScriptApp : public mfc::CWinApp {
public:
    explicit ScriptApp(std::function<void()> run) : mRun(std::move(run)) {}
    BOOL InitInstance() override
    {
        mRun();
        return FALSE;
    }

private:
    std::function<void()> mRun;
};

class GlimmerFixture : public ::testing::Test {
protected:
    static constexpr UINT kRunHere = WM_USER + 0x300;

    Desktop& Desk() { return mMachine.Desktop(); }

    // The path is cached, so a restart within the same test starts the same installation and sees
    // what the previous run saved.
    std::string Install()
    {
        if (mPath.empty()) {
            mPath = mMachine.InstallProgram("Glimmer.exe", lcd::GlimmerProgram());
        }
        return mPath;
    }

    // Starts Glimmer and runs until its bar is up; the process id.
    uint32_t StartGlimmer()
    {
        const uint32_t process = Desk().StartProgram(Install(), {});
        // Stops waiting early if the process has died, so a failed start does not use up the 2000
        // ms. The extra 400 ms lets the new bar settle.
        Desk().RunUntil([&] { return Bar(process) != nullptr || !Desk().Running(process); }, 2000);
        Desk().RunFor(400);
        return process;
    }

    lcd::CGlimmerApp* AppOf(uint32_t process)
    {
        ProgramProcess* running = Desk().Process(process);
        return running == nullptr ? nullptr : dynamic_cast<lcd::CGlimmerApp*>(running->GetApp());
    }

    lcd::CGlimmerBar* Bar(uint32_t process)
    {
        lcd::CGlimmerApp* app = AppOf(process);
        // Null both before the main window has a handle and once the process has stopped, so
        // callers can wait on it.
        if (app == nullptr || !Desk().Running(process)) {
            return nullptr;
        }
        auto* bar = dynamic_cast<lcd::CGlimmerBar*>(app->m_pMainWnd);
        return bar != nullptr && bar->m_hWnd != nullptr ? bar : nullptr;
    }

    // Runs `work` on the bar's thread, as one of its messages.
    void OnBar(mfc::CWnd* bar, std::function<void()> work)
    {
        // The work is captured by value, and Send delivers the message on the bar's thread before
        // returning.
        bar->OnMessage(kRunHere, [work](WPARAM, LPARAM) {
            work();
            return LRESULT(0);
        });
        Desk().Send(bar->m_hWnd, kRunHere, 0, 0);
    }

    // Runs `work` in a process of its own (registry work, say).
    void InProcess(std::function<void()> work)
    {
        // Each helper needs its own program name, so a counter makes every install unique.
        const std::string name = "Helper" + std::to_string(++mHelpers);
        const std::string path =
            mMachine.InstallProgram(name + ".exe", ui::Program{name, [work] { return std::make_unique<ScriptApp>(work); }});
        const uint32_t process = Desk().StartProgram(path, {});
        Desk().RunUntil([&] { return !Desk().Running(process); }, 1000);
    }

    void WriteValue(const char* name, DWORD type, const void* data, DWORD size)
    {
        // The bytes are copied out before the helper runs, so the lambda owns its data whatever
        // the caller's buffer does.
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        InProcess([=] {
            win32::HKEY key = nullptr;
            win32::RegCreateKeyExA(win32::HKEY_CURRENT_USER, lcd::kRegistryKey, 0, nullptr, 0, win32::KEY_WRITE, nullptr, &key,
                                   nullptr);
            win32::RegSetValueExA(key, name, 0, type, bytes.data(), DWORD(bytes.size()));
            win32::RegCloseKey(key);
        });
    }

    // The value's bytes, empty when it is missing.
    std::vector<uint8_t> ReadValue(const char* name)
    {
        std::vector<uint8_t> bytes;
        InProcess([&] {
            win32::HKEY key = nullptr;
            if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, lcd::kRegistryKey, 0, win32::KEY_READ, &key) != 0) {
                return;
            }
            // A value larger than 512 bytes fails the query and comes back empty, as a missing one
            // does.
            std::vector<uint8_t> buffer(512);
            DWORD size = DWORD(buffer.size());
            DWORD type = 0;
            if (win32::RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &size) == 0) {
                bytes.assign(buffer.begin(), buffer.begin() + size);
            }
            win32::RegCloseKey(key);
        });
        return bytes;
    }

    // The bar's cells as text (each unit below 0x80 as itself, else '?').
    static std::string Row(const lcd::CGlimmerBar& bar, int row)
    {
        std::string text;
        for (int c = 0; c < lcd::kRowCells; ++c) {
            const WCHAR unit = bar.mCells[size_t(row * lcd::kRowCells + c)];
            text += unit < 0x80 ? char(unit) : '?';
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

    machine::Machine mMachine;
    std::string mPath;
    int mHelpers = 0;
};

} // namespace lcdtest
