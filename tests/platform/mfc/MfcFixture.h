/*
 * Runs a class-library program on a simulated machine's desktop for tests. Start installs a
 * program whose factory wraps the given callable in a ScriptWinApp, so the callable runs as
 * InitInstance, and then starts that program. The program is given a pointer to mResources, so
 * tests fill the resources before calling Start. Log gathers the lines the program writes, and
 * mInput acts on the desktop as a user would.
 */
#pragma once
// Class-library programs on a machine's desktop, written inline.

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/WinApp.h"
#include "platform/machine/Machine.h"
#include "platform/ui/User.h"
#include "platform/ui/UserInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mfctest {

inline ui::HWND ChildOf(ui::Desktop& desktop, ui::HWND parent, intptr_t id)
{
    ui::Window* window = desktop.Find(parent);
    // A parent that is not found gives an empty loop and a null answer, and only direct children
    // are searched.
    for (ui::Window* child : window == nullptr ? std::vector<ui::Window*>{} : window->children) {
        if (child->controlId == id) {
            return child->handle;
        }
    }
    return nullptr;
}

class ScriptWinApp : public mfc::CWinApp {
public:
    explicit ScriptWinApp(std::function<ui::BOOL()> init) : mInit(std::move(init)) {}
    ui::BOOL InitInstance() override { return mInit(); }

private:
    std::function<ui::BOOL()> mInit;
};

class MfcFixture : public ::testing::Test {
protected:
    uint32_t Start(std::function<ui::BOOL()> init)
    {
        const std::string path = mMachine.InstallProgram(
            "Script.exe", ui::Program{"Script", [init] { return std::make_unique<ScriptWinApp>(init); }, &mResources});
        return mMachine.Desktop().StartProgram(path, {});
    }
    ui::Desktop& Desk() { return mMachine.Desktop(); }
    void Log(std::string line) { mLog.push_back(std::move(line)); }

    ui::ResourceModule mResources;
    std::vector<std::string> mLog;
    machine::Machine mMachine;
    ui::UserInput mInput{mMachine.Desktop()};
};

} // namespace mfctest
