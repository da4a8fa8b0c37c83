/*
 * Runs the Control Panel tour on a rig machine with the driver loaded and the units plugged. It
 * installs the panel and the applet, then starts a control.exe program whose script loads the
 * applet, lists its entries with their icons, opens the entry twice and closes it. Two lambdas
 * share state with that script: showStarts prints only the shell requests not yet printed, and
 * showPanel sorts the newest panel process into first, handed over or not. The verdict needs the
 * entry listed with a picture, a handover, the applet unloaded after Close, and exactly one panel
 * running; the rig then ends any panel left running.
 */
#include "rig/AppletTour.h"

#include "rig/DesktopWait.h"
#include "rig/IconPictureFile.h"
#include "rig/PanelPackage.h"
#include "rig/RigMachine.h"
#include "panel/CMyPropertySheet.h"
#include "panel/CPanelExeApp.h"

#include "platform/ui/ControlPanel.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/ui/Messages.h"
#include "platform/ui/User.h"
#include "platform/win32/ProcessModules.h"
#include "platform/win32/UserProcess.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rig {

int AppletTour(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    int failed = rig.LoadDriverAndPlugUnits();
    // One second of virtual time passes after the units are plugged, before the desktop is used.
    rig.Clock().RunFor(sim::kCyclesPerSecond);
    machine::Machine& machine = rig.Machine();
    ui::Desktop& desktop = machine.Desktop();

    // The machine's setup, outside the package: the applet beside the panel.
    if (!InstallPanelAndApplet(out, machine)) {
        // A failed install still finishes the rig, and the rig's own result is OR-ed into the
        // failure.
        return 1 | rig.Finish();
    }
    std::fprintf(out, "\nControl Panel: %s\n", kAppletPath);
    // Index of the next shell request to print; showStarts advances it, so each request is printed
    // once across both opens.
    size_t shown = 0;
    auto showStarts = [&] {
        const auto& requests = desktop.Records().shellRequests;
        for (; shown < requests.size(); ++shown) {
            std::fprintf(out, "    shell start: %s \"%s\", parameters \"%s\", in \"%s\", show %d\n",
                         requests[shown].operation.c_str(), requests[shown].file.c_str(),
                         requests[shown].parameters.c_str(), requests[shown].directory.c_str(), requests[shown].show);
        }
    };

    bool listed = false;
    bool handedOver = false;
    bool stillHeld = true;
    uint32_t firstPanel = 0;
    // Ids of the panel processes already sorted, so each open looks only at a process it has not
    // seen before.
    std::vector<uint32_t> panelsSeen;
    // What became of the panel process an open started: the first runs on,
    // a later one finds the first, brings its sheet forward and ends.
    auto showPanel = [&] {
        // If more than one unseen panel process exists, the last one in the desktop's list is
        // taken.
        ui::ProgramProcess* started = nullptr;
        for (ui::ProgramProcess* process : desktop.Processes()) {
            if (process->Path() == kPanelPath && std::find(panelsSeen.begin(), panelsSeen.end(), process->Id()) == panelsSeen.end()) {
                started = process;
            }
        }
        if (started == nullptr) {
            std::fprintf(out, "    NO panel process started\n");
            return;
        }
        panelsSeen.push_back(started->Id());
        // 0 stands for no first panel yet. A new panel that has already ended falls through to the
        // handover checks below instead of becoming the first.
        if (firstPanel == 0 && !started->Ended()) {
            firstPanel = started->Id();
            // The sheet is read only when the app is a CPanelExeApp; otherwise the line of filed
            // handles is skipped.
            auto* app = dynamic_cast<panel::CPanelExeApp*>(started->GetApp());
            panel::CMyPropertySheet* sheet = app == nullptr ? nullptr : app->Sheet();
            std::fprintf(out, "    panel process %u started and runs: the first panel\n", started->Id());
            if (sheet != nullptr) {
                std::fprintf(out, "    it filed: main unit %s, %d expansion unit(s), %zu handle(s) open\n",
                             sheet->mMainHandle != client::kNoHandle ? "yes" : "NO", sheet->CountBrioUnits(),
                             sheet->mHandleMap.size());
            }
            return;
        }
        const panel::CMyPropertySheet* first = nullptr;
        if (ui::ProgramProcess* process = desktop.Process(firstPanel)) {
            auto* app = dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
            first = app == nullptr ? nullptr : app->Sheet();
        }
        bool broughtForward = false;
        for (const ui::ForegroundRequest& request : desktop.Records().foregroundRequests) {
            // A handover counts only a foreground request made by the new process for the first
            // panel's sheet window; a request from any other process, or for any other window,
            // does not.
            broughtForward |= first != nullptr && request.process == started->Id() && request.window == first->m_hWnd;
        }
        if (started->Ended() && broughtForward) {
            handedOver = true;
            std::fprintf(out, "    panel process %u started, brought the first panel's sheet (process %u) forward and ended: handed over\n",
                         started->Id(), firstPanel);
        } else if (started->Ended()) {
            std::fprintf(out, "    panel process %u started and ended WITHOUT handing over to a running panel\n", started->Id());
        } else {
            std::fprintf(out, "    panel process %u started and runs beside the first: NOT handed over\n", started->Id());
        }
    };

    const std::string control = machine.InstallProgram("control.exe", ui::ControlPanelProgram([&](ui::ControlPanel& panel) {
        if (!panel.Load(kAppletPath)) {
            return;
        }
        panel.List();
        const ui::ResourceModule* module = nullptr;
        for (const ui::ResourceModule* loaded : ui::AllResourceModules()) {
            // The last loaded module named Vexacp.cpl is kept; with none, module stays null and no
            // icon id can match.
            module = loaded->name == "Vexacp.cpl" ? loaded : module;
        }
        for (const ui::ListedApplet& applet : panel.Applets()) {
            const bool loaded = applet.newInfo.hIcon != 0;
            // The entry gives a handle; the module's icon it stands for.
            ui::UINT icon = 0;
            for (ui::UINT id : module == nullptr ? std::vector<ui::UINT>{} : module->icons) {
                // Each of the module's icon ids is loaded again and its handle compared with the
                // entry's. The last matching id is reported, and 0 means none matched.
                icon = uint64_t(reinterpret_cast<uintptr_t>(ui::LoadIcon(module->Handle(), id))) == applet.newInfo.hIcon ? id : icon;
            }
            // The picture is written only for a loaded entry whose icon was identified; icon != 0
            // also means module is not null here.
            const bool picture = loaded && icon != 0 && WriteIconPicture(*module, icon, options.mPicturesFolder, "applet-icon");
            const std::string pictureText =
                picture ? "its picture " + (std::filesystem::path(options.mPicturesFolder) / "applet-icon.png").string()
                        : std::string("NO picture");
            std::fprintf(out, "  entry: \"%s\", \"%s\", help file \"%s\"; icon %u %s, %s\n", applet.newInfo.szName,
                         applet.newInfo.szInfo, applet.newInfo.szHelpFile, icon,
                         loaded ? "loaded" : "NOT loaded", pictureText.c_str());
            // Set for each entry in turn, so only the last listed entry decides listed.
            listed = loaded && picture;
        }
        // The first open should start the panel, and the second should start a panel that hands
        // over to it; each time the message loop runs for 500 before the new process is judged.
        for (int open = 1; open <= 2; ++open) {
            std::fprintf(out, "  open %d: the applet answers the double click (CPL_DBLCLK) with %lld (0: handled)\n", open,
                         static_cast<long long>(panel.Open(0)));
            showStarts();
            RunMessageLoopFor(500);
            showPanel();
            std::fprintf(out, "    panel processes running: %zu\n", RunningPanels(desktop));
        }
        panel.Close();
        // Asked of this process's own modules: another process's instance of the file is not this one.
        stillHeld = win32::CurrentUserProcess()->Modules().Holds(machine.Files().HostPath(kAppletPath).c_str());
    }));
    const uint32_t controlId = desktop.StartProgram(control, {});
    // The Control Panel's waits run on the virtual clock.
    for (int step = 0; step < 100 && desktop.Process(controlId) != nullptr && !desktop.Process(controlId)->Ended(); ++step) {
        // At most 100 steps of 100 each; the loop stops early once the process is gone or has
        // ended, and the tour goes on even if it never ends.
        desktop.RunFor(100);
    }
    desktop.Settle();
    std::fprintf(out, "  closed: the applet library is %s\n", stillHeld ? "still loaded" : "unloaded");
    // Any missing condition sets the failure bit. The check comes before the rig ends the
    // remaining panel, so RunningPanels must be 1 here.
    failed |= listed && handedOver && !stillHeld && RunningPanels(desktop) == 1 ? 0 : 1;
    // The panel still running holds the units' handles; it ends as when the
    // user logs off, and the system closes what it held.
    for (ui::ProgramProcess* process : desktop.Processes()) {
        if (!process->Ended() && process->Path() == kPanelPath) {
            desktop.EndProcess(process->Id());
        }
    }
    // Settled again so that the count printed next comes after the ended panels are gone.
    desktop.Settle();
    std::fprintf(out, "  the rig ended the panel, as a log-off does: %zu panel processes running\n", RunningPanels(desktop));
    return failed | rig.Finish();
}

} // namespace rig
