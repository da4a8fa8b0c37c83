/*
 * Runs rundll32's one accepted command, the Control Panel entry followed by an applet path. It
 * loads the applet file, lists it, opens the first applet and closes the panel, reporting each
 * step through debug output. Any other command line is refused with exit code 1.
 */
#include "platform/ui/Rundll32.h"

#include "platform/ui/ControlPanel.h"
#include "platform/ui/Desktop.h"
#include "platform/win32/DebugOutput.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

namespace {

constexpr const char* kControlPanelEntry = "shell32.dll,Control_RunDLL";

// What it did, for a debugger to show.
void TellWhatRan(const std::string& line)
{
    win32::OutputDebugStringA(("rundll32: " + line + "\n").c_str());
}

int RefuseCommand(const std::string& reason)
{
    TellWhatRan(reason + "; nothing started");
    return 1;
}

// The exit code.
int RunApplet(const std::vector<std::string>& arguments)
{
    // The entry must match exactly, case included.
    if (arguments.empty() || arguments.front() != kControlPanelEntry) {
        return RefuseCommand(std::string("runs only \"") + kControlPanelEntry + " <applet path>\"");
    }
    // The shell split the path at its spaces.
    std::string path;
    // Rejoins the split path with single spaces, so "C:\My" and "Applet.cpl" become "C:\My
    // Applet.cpl"; runs of spaces in the path come back as one.
    for (size_t at = 1; at < arguments.size(); ++at) {
        path += (at > 1 ? " " : "") + arguments[at];
    }
    if (path.empty()) {
        return RefuseCommand("no applet path");
    }
    ControlPanel panel;
    if (!panel.Load(path)) {
        return RefuseCommand("the applet " + path + " did not load");
    }
    panel.List();
    if (panel.Applets().empty()) {
        panel.Close();
        return RefuseCommand("the file " + path + " holds no applet");
    }
    TellWhatRan("loaded " + path + ": " + std::to_string(panel.Applets().size()) + " applet(s), the first \"" +
         panel.Applets().front().newInfo.szName + "\"");
    TellWhatRan("opened applet 0: answer " + std::to_string(panel.Open(0)));
    panel.Close();
    return 0;
}

class Rundll32App : public App {
public:
    BOOL InitInstance() override
    {
        // All the work happens here, and FALSE is answered whatever the outcome; the outcome
        // travels in mExitCode.
        mExitCode = RunApplet(CallerProcess("rundll32").Arguments());
        return FALSE;
    }
};

} // namespace

Program Rundll32Program()
{
    return Program{"rundll32", [] { return std::make_unique<Rundll32App>(); }};
}

} // namespace ui
