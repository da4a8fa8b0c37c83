/*
 * Drives an ASIO host program on the machine's desktop that loads the driver and calls
 * controlPanel() twice. The first call must start a panel process that shows its sheet. The second
 * must start another panel process that brings that sheet forward and ends. ShellLog reads the
 * desktop's shell and foreground records and its process list, prints them in the order one led to
 * the next, and counts hand-overs. The host's callback polls it through WaitFor, which pumps the
 * host's own message loop so that the shell, runner, applet and panel processes can progress
 * meanwhile. At the end every process still running is ended, and the result joins each check with
 * the rig's own finish.
 */
#include "rig/ControlPanelTour.h"

#include "rig/AsioDesktopHost.h"
#include "rig/DesktopWait.h"
#include "rig/PanelPackage.h"
#include "rig/RigMachine.h"
#include "asio/TarroAsioIds.h"
#include "panel/CMyPropertySheet.h"
#include "panel/CPanelExeApp.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/ui/Rundll32.h"
#include "platform/ui/User.h"
#include "platform/win32/MachineFiles.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rig {

namespace {

// Shown counts any process with this file name as already shown, so the host's own shell requests
// print at once while the host itself is never printed as a process.
constexpr const char* kHostFileName = "VexaAsioHost.exe";

std::string FileName(const std::string& path)
{
    // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path comes
    // back; "C:\\X\\a.exe" gives "a.exe".
    return path.substr(path.find_last_of('\\') + 1);
}

panel::CMyPropertySheet* SheetOf(ui::ProgramProcess* process)
{
    // Null for a null process or for one whose app is not a CPanelExeApp, so only panel processes
    // yield a sheet.
    auto* app = process == nullptr ? nullptr : dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
    return app == nullptr ? nullptr : app->Sheet();
}

// What the shell was asked and which programs ran, printed as it happens.
class ShellLog {
public:
    ShellLog(std::FILE* out, ui::Desktop& desktop) : mOut(out), mDesktop(desktop) {}

    // The shell requests and the processes new since the last look, in the
    // order they followed from each other: a process once it ended or, a
    // first panel, once it shows its sheet; a request once the process that
    // made it was shown.
    void Show(bool everything = false)
    {
        const auto& requests = mDesktop.Records().shellRequests;
        // Printing a process can make its requests printable, so passes repeat until one prints no
        // new process. The request loop stops at the first request whose process is not yet shown,
        // which keeps requests in their recorded order. The break after each process lets that
        // process's requests print before any later process.
        for (bool more = true; more;) {
            more = false;
            for (; mRequestsShown < requests.size() && Shown(requests[mRequestsShown].process); ++mRequestsShown) {
                const ui::ShellRequest& request = requests[mRequestsShown];
                std::fprintf(mOut, "    shell request of %s: %s \"%s\", parameters \"%s\", in \"%s\", show %d\n",
                             FileName(mDesktop.Process(request.process)->Path()).c_str(), request.operation.c_str(),
                             request.file.c_str(), request.parameters.c_str(), request.directory.c_str(), request.show);
            }
            for (ui::ProgramProcess* process : mDesktop.Processes()) {
                // With everything set, as in the final call, processes that still run and show no
                // sheet are printed too.
                if (!Shown(process->Id()) && (everything || process->Ended() || SheetShown(process))) {
                    mProcessesShown.push_back(process->Id());
                    ShowProcess(*process);
                    more = true;
                    break;
                }
            }
        }
    }

    // The first panel process's sheet once shown; the later panel processes
    // that brought it forward and ended.
    bool PanelShown() const { return mFirstPanel != 0; }
    uint32_t HandOvers() const { return mHandOvers; }

private:
    // An id the desktop no longer finds counts as not shown.
    bool Shown(uint32_t processId) const
    {
        const ui::ProgramProcess* process = mDesktop.Process(processId);
        return process != nullptr && (FileName(process->Path()) == kHostFileName ||
                                      std::find(mProcessesShown.begin(), mProcessesShown.end(), processId) != mProcessesShown.end());
    }

    static bool SheetShown(ui::ProgramProcess* process)
    {
        const panel::CMyPropertySheet* sheet = SheetOf(process);
        return sheet != nullptr && ui::IsWindowVisible(sheet->m_hWnd);
    }

    void ShowProcess(ui::ProgramProcess& process)
    {
        std::string arguments;
        for (const std::string& argument : process.Arguments()) {
            arguments += " \"" + argument + "\"";
        }
        std::fprintf(mOut, "    process %u started: %s%s\n", process.Id(), process.Path().c_str(), arguments.c_str());
        // A panel gets its sheet and hand-over verdict printed instead of debug output and an exit
        // code.
        if (process.Path() == kPanelPath) {
            ShowPanel(process);
            return;
        }
        for (const std::string& line : process.User().DebugOutput().Lines()) {
            std::fprintf(mOut, "      %s\n", line.c_str());
        }
        std::fprintf(mOut, "      %s, exit code %d\n", process.Ended() ? "ended" : "STILL RUNNING", process.ExitCode());
    }

    void ShowPanel(ui::ProgramProcess& process)
    {
        panel::CMyPropertySheet* sheet = SheetOf(&process);
        // Only the first panel seen still running is judged on its sheet. mFirstPanel is recorded
        // only when the sheet is visible, so a final Show(true) of a hidden panel leaves it unset.
        if (mFirstPanel == 0 && !process.Ended()) {
            const bool shown = SheetShown(&process);
            std::fprintf(mOut, "      runs, its sheet %s; it filed: main unit %s, %d expansion unit(s)\n",
                         shown ? "shown" : "NOT shown", sheet != nullptr && sheet->mMainHandle != client::kNoHandle ? "yes" : "NO",
                         sheet == nullptr ? 0 : sheet->CountBrioUnits());
            mFirstPanel = shown ? process.Id() : 0;
            return;
        }
        // Any later panel counts as a hand-over only if it ended and one of its foreground
        // requests named the first panel's sheet window.
        const panel::CMyPropertySheet* first = SheetOf(mDesktop.Process(mFirstPanel));
        bool broughtForward = false;
        for (const ui::ForegroundRequest& request : mDesktop.Records().foregroundRequests) {
            broughtForward |= first != nullptr && request.process == process.Id() && request.window == first->m_hWnd;
        }
        if (process.Ended() && broughtForward) {
            ++mHandOvers;
            std::fprintf(mOut, "      brought the first panel's sheet (process %u) forward and ended: handed over\n", mFirstPanel);
        } else {
            std::fprintf(mOut, "      NOT handed over to the running panel (%s)\n", process.Ended() ? "ended" : "runs");
        }
    }

    std::FILE* mOut;
    ui::Desktop& mDesktop;
    // Index of the next shell request to print; requests are printed strictly in order.
    size_t mRequestsShown = 0;
    std::vector<uint32_t> mProcessesShown;
    // 0 until a first panel has shown its sheet; PanelShown rests on this.
    uint32_t mFirstPanel = 0;
    uint32_t mHandOvers = 0;
};

// The host's waits: until the condition holds, for ten seconds at most.
bool WaitFor(const std::function<bool()>& done)
{
    // 100 steps of 100 ms make the ten seconds of virtual time. done() is asked once more after
    // the loop, so a condition met during the last step still counts.
    for (int step = 0; step < 100 && !done(); ++step) {
        RunMessageLoopFor(100);
    }
    return done();
}

} // namespace

int ControlPanelTour(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    int failed = rig.LoadDriverAndPlugUnits();
    // Runs the clock one simulated second after plugging, before the desktop part starts.
    rig.Clock().RunFor(sim::kCyclesPerSecond);
    machine::Machine& machine = rig.Machine();
    ui::Desktop& desktop = machine.Desktop();

    // The package's files in the system folder; the panel is not running.
    if (!InstallPanelAndApplet(out, machine)) {
        // A failed install still finishes the rig, and its result is joined with 1.
        return 1 | rig.Finish();
    }
    std::fprintf(out, "\nASIO host -> Control Panel runner -> applet -> panel (%s in the system folder: %s)\n",
                 ui::kRundll32FileName,
                 machine.Files().Exists(std::string(win32::MachineFiles::kSystemFolder) + "\\" + ui::kRundll32FileName) ? "yes"
                                                                                                                      : "NO");
    ShellLog log(out, desktop);
    bool initialized = false;
    bool panelShown = false;
    bool handedOver = false;
    AsioDesktopHostRun run;
    // The callback runs inside the host process once the driver is loaded. Its two waits pump the
    // host's message loop, and the panel processes it caused run during them.
    const std::string host = machine.InstallProgram(
        kHostFileName, AsioDesktopHostProgram(VEXA_A24_PATH, tarroasio::CLSID_TarroAsio, [&](asio::IASIO& driver, ui::HWND window) {
            initialized = driver.init(window) == asio::ASIOTrue;
            std::fprintf(out, "  host: VexaA24 loaded, init with its window: %s\n", initialized ? "true" : "FALSE");
            std::fprintf(out, "  controlPanel(): answer %d\n", int(driver.controlPanel()));
            // Waits for the first panel's sheet, then asks once more and waits for exactly one
            // hand-over.
            panelShown = WaitFor([&] {
                log.Show();
                return log.PanelShown();
            });
            std::fprintf(out, "  controlPanel() once more: answer %d\n", int(driver.controlPanel()));
            handedOver = WaitFor([&] {
                log.Show();
                return log.HandOvers() == 1;
            });
        }, &run));
    const uint32_t hostId = desktop.StartProgram(host, {});
    // Runs the desktop for up to 60000 ms, until the host process is gone or has ended.
    desktop.RunUntil([&] { return desktop.Process(hostId) == nullptr || desktop.Process(hostId)->Ended(); }, 60000);
    desktop.Settle();
    // Prints whatever has not yet been shown, including processes that still run.
    log.Show(true);
    std::fprintf(out, "  host released the driver; the library %s\n", run.mUnloaded ? "unloaded" : "could NOT unload");
    std::fprintf(out, "  panel processes running: %zu\n", RunningPanels(desktop));
    // Passes only with all five: the driver initialised, the sheet shown, one hand-over, the
    // library unloaded and exactly one panel left running.
    failed |= initialized && panelShown && handedOver && run.mUnloaded && RunningPanels(desktop) == 1 ? 0 : 1;
    // The panel ends as when the user logs off; the system closes what it held.
    for (ui::ProgramProcess* process : desktop.Processes()) {
        if (!process->Ended()) {
            desktop.EndProcess(process->Id());
        }
    }
    desktop.Settle();
    return failed | rig.Finish();
}

} // namespace rig
