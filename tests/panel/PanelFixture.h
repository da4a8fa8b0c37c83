/*
 * The fixture builds a desktop on the scripted machine's clock (through a LockStep), its kernel
 * and a file store, writing the panel's executable and registering its program in the constructor
 * so StartPanel can start it by path. Lookups run from process id to app to sheet to window to
 * child control, and each step yields null or an empty string when the previous one is missing.
 * Tick advances desktop time by whole poll periods, and Bump raises a unit's change counter so the
 * next poll reports a change; together they drive what the panel reads from the units.
 */
#pragma once
// The panel program on a desktop whose kernel is the client library's
// scripted machine: the units answer from their scripts and log every
// request, and the test drives the desktop's clock and input.

#include "tests/client/support/ScriptedUnits.h"

#include "panel/CMyPropertySheet.h"
#include "panel/CPanelExeApp.h"
#include "panel/VexaPanelProgram.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/MachineFiles.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace paneltest {

// A helper program whose InitInstance is the given function.
class HelperApp : public ui::App {
public:
    // The function is stored and only called when the desktop runs the helper's InitInstance.
    explicit HelperApp(std::function<ui::BOOL()> init) : mInit(std::move(init)) {}
    ui::BOOL InitInstance() override { return mInit(); }

private:
    std::function<ui::BOOL()> mInit;
};

class PanelFixture : public ::testing::Test {
protected:
    PanelFixture()
    {
        // The panel file is written and its program registered before any test starts it;
        // StartPanel relies on both.
        mPath = std::string(win32::MachineFiles::kSystemFolder) + "\\" + panel::kPanelFileName;
        mFiles.Write(mPath, ui::Desktop::ProgramFileContents("VexaPanel"));
        mDesktop.RegisterProgram(panel::VexaPanelProgram());
    }

    uint32_t StartPanel(std::vector<std::string> arguments = {})
    {
        // Settle lets the started process run its startup before the id is returned.
        const uint32_t id = mDesktop.StartProgram(mPath, std::move(arguments));
        mDesktop.Settle();
        return id;
    }
    // Another process that runs `init` on its UI thread.
    uint32_t StartHelper(std::function<ui::BOOL()> init)
    {
        // Each helper gets its own file and program name from the pre-incremented counter: the
        // first is Helper1.exe, the second Helper2.exe.
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Helper" + std::to_string(++mHelpers) + ".exe";
        const std::string name = "Helper" + std::to_string(mHelpers);
        mFiles.Write(path, ui::Desktop::ProgramFileContents(name));
        // The factory lambda copies init, so every app it builds runs the same function.
        mDesktop.RegisterProgram(ui::Program{name, [init] { return std::make_unique<HelperApp>(init); }});
        const uint32_t id = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        return id;
    }
    panel::CPanelExeApp* App(uint32_t id) const
    {
        ui::ProgramProcess* process = mDesktop.Process(id);
        // Helper processes hold a HelperApp, so the cast yields nullptr for them.
        return process == nullptr ? nullptr : dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
    }
    panel::CMyPropertySheet* Sheet(uint32_t id) const
    {
        panel::CPanelExeApp* app = App(id);
        return app == nullptr ? nullptr : app->Sheet();
    }
    ui::HWND Window(uint32_t id) const
    {
        panel::CMyPropertySheet* sheet = Sheet(id);
        return sheet == nullptr ? nullptr : sheet->m_hWnd;
    }
    bool Visible(uint32_t id) const
    {
        ui::Window* window = mDesktop.Find(Window(id));
        return window != nullptr && window->Visible();
    }
    ui::HWND Item(ui::HWND parent, intptr_t id) const
    {
        ui::Window* window = mDesktop.Find(parent);
        // An unknown parent is searched as an empty child list, so the result is nullptr.
        for (ui::Window* child : window == nullptr ? std::vector<ui::Window*>{} : window->children) {
            if (child->controlId == id) {
                return child->handle;
            }
        }
        return nullptr;
    }
    std::string Text(ui::HWND hwnd) const
    {
        ui::Window* window = mDesktop.Find(hwnd);
        return window == nullptr ? std::string() : window->text;
    }
    // One poll period.
    void Tick(int ticks = 1) { mDesktop.RunFor(panel::kPollMilliseconds * uint32_t(ticks)); }
    // A change the unit reports at the next poll.
    void Bump(size_t unit = 0) { ++mUnits.Unit(unit).mChangeCounter; }
    std::vector<uint32_t> Commands(size_t unit = 0) const { return mUnits.CommandsOn(unit); }
    std::vector<std::string> DebugLines(uint32_t id) const { return mDesktop.Process(id)->User().DebugOutput().Lines(); }

    // The scripted machine is declared first: the lock step, the desktop and the input below are
    // all built from it or from each other in declaration order.
    clienttest::ScriptedMachine mUnits;
    win32::LockStep mLockStep{mUnits.mClock};
    win32::MachineFiles mFiles;
    ui::Desktop mDesktop{mLockStep, mUnits.mKernel, mFiles};
    ui::UserInput mInput{mDesktop};
    std::string mPath;
    int mHelpers = 0;
};

} // namespace paneltest
