/*
 * Loads a Control Panel applet library, finds its CPlApplet entry and sends it the shell's
 * messages, logging each message, first parameter and answer in mAnswers. List fills mApplets from
 * CPL_INIT, CPL_GETCOUNT and the two inquiries. Open and Start send to one index, and Close stops
 * each listed applet and exits before unloading. ControlPanelProgram wraps a script that drives
 * one panel inside a program.
 */
#include "platform/ui/ControlPanel.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/ShellPrograms.h"
#include "platform/win32/Library.h"
#include "platform/win32/MachineFiles.h"

#include <memory>

namespace ui {

ControlPanel::~ControlPanel()
{
    // A panel still loaded is closed, so the applet gets its CPL_STOP and CPL_EXIT.
    if (mModule != nullptr) {
        Close();
    }
}

bool ControlPanel::Load(const std::string& path)
{
    // Applets lie in the machine's file system.
    Desktop& desktop = CallerDesktop("ControlPanel");
    // A path inside the machine's file system is mapped to the host file and must exist there; any
    // other path goes to LoadLibraryA as given.
    const std::string file = IsProgramPath(desktop, path) ? desktop.Files().HostPath(path).string() : path;
    if (IsProgramPath(desktop, path) && !desktop.Files().Exists(path)) {
        return false;
    }
    win32::HMODULE module = win32::LoadLibraryA(file.c_str());
    if (module == nullptr) {
        return false;
    }
    win32::FARPROC entry = win32::GetProcAddress(module, "CPlApplet");
    if (entry == nullptr) {
        // A library that lacks the entry is freed, and the panel stays unloaded.
        win32::FreeLibrary(module);
        return false;
    }
    mModule = module;
    mEntry = reinterpret_cast<Entry>(entry);
    return true;
}

intptr_t ControlPanel::Send(UINT message, intptr_t parameter1, intptr_t parameter2)
{
    // With no applet loaded, nothing is sent or recorded.
    if (mEntry == nullptr) {
        return 0;
    }
    const intptr_t answer = mEntry(nullptr, message, parameter1, parameter2);
    // parameter2 is not recorded.
    mAnswers.push_back(CplAnswer{message, parameter1, answer});
    return answer;
}

void ControlPanel::List()
{
    mApplets.clear();
    // An applet that answers CPL_INIT with 0 leaves the list empty and gets no further messages.
    if (Send(CPL_INIT, 0, 0) == 0) {
        return;
    }
    const intptr_t count = Send(CPL_GETCOUNT, 0, 0);
    // A count of 0 or below lists nothing.
    for (intptr_t index = 0; index < count; ++index) {
        ListedApplet applet;
        // The records start zeroed in applet and are copied into mApplets after both inquiries.
        applet.inquireAnswer = Send(CPL_INQUIRE, index, reinterpret_cast<intptr_t>(&applet.info));
        applet.newInquireAnswer = Send(CPL_NEWINQUIRE, index, reinterpret_cast<intptr_t>(&applet.newInfo));
        mApplets.push_back(applet);
    }
}

intptr_t ControlPanel::Open(intptr_t index)
{
    return Send(CPL_DBLCLK, index, 0);
}

intptr_t ControlPanel::Start(intptr_t index, const std::string& text)
{
    // The text's pointer is valid only for this call.
    return Send(CPL_STARTWPARMSA, index, reinterpret_cast<intptr_t>(text.c_str()));
}

void ControlPanel::Close()
{
    for (size_t index = 0; index < mApplets.size(); ++index) {
        // Indexes follow the last List, and Close keeps mApplets.
        Send(CPL_STOP, intptr_t(index), 0);
    }
    Send(CPL_EXIT, 0, 0);
    if (mModule != nullptr) {
        win32::FreeLibrary(static_cast<win32::HMODULE>(mModule));
    }
    mModule = nullptr;
    mEntry = nullptr;
}

namespace {
class ControlPanelApp : public App {
public:
    explicit ControlPanelApp(std::function<void(ControlPanel&)> script) : mScript(std::move(script)) {}
    BOOL InitInstance() override
    {
        ControlPanel panel;
        // The panel lives for the script's run; its destructor closes any applet still loaded.
        mScript(panel);
        return FALSE;
    }

private:
    std::function<void(ControlPanel&)> mScript;
};
} // namespace

Program ControlPanelProgram(std::function<void(ControlPanel&)> script)
{
    // Each start of the program builds a new app with its own copy of the script.
    return Program{"control", [script] { return std::make_unique<ControlPanelApp>(script); }};
}

} // namespace ui
