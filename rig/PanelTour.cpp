/*
 * Boots the rig with its units plugged, installs and starts the control panel program, then drives
 * it step by step as a person would. Each step checks what the sheet or desktop then shows, prints
 * a line about it, and ORs 1 into the result when the check fails. The steps run in this order:
 * the first polls' view of the pages; a latency set by another process appearing on the slider; a
 * wait for sync; each tab pictured; the pages tour; the panel key; a second start; Close; and
 * Shift with Close. A final orderly removal of the main unit shows whether the panel closed its
 * handles, and every exit ORs in rig.Finish().
 */
#include "rig/PanelTour.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/CMyPropertySheet.h"
#include "panel/CPanelExeApp.h"
#include "panel/VexaPanelProgram.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "protocol/BufferSize.h"
#include "protocol/SettingsBlock.h"
#include "rig/PanelPagesTour.h"
#include "rig/PanelTourSupport.h"
#include "rig/RigClient.h"
#include "rig/RigMachine.h"

#include <cstddef>
#include <string>

namespace rig {

namespace {

// The panel key's bit in the main unit's layout (A).
constexpr uint32_t kPanelKeyByte = 12;
constexpr uint32_t kPanelKeyBit = 6;
// Caps the wait for "In Sync" after the latency change; the loop checks once per poll period and
// stops once this much time has been added up.
constexpr uint32_t kSyncWaitMs = 5000;

// Lines that start with "mBrioHandleList[" and end in " -1", such as "mBrioHandleList[3] = -1",
// are left out of the report; the size test keeps the suffix comparison inside the string.
void PrintDebugLines(std::FILE* out, ui::ProgramProcess& process)
{
    for (const std::string& line : process.User().DebugOutput().TakeLines()) {
        if (line.rfind("mBrioHandleList[", 0) == 0 && line.size() > 3 && line.compare(line.size() - 3, 3, " -1") == 0) {
            continue;
        }
        std::fprintf(out, "    debug: %s\n", line.c_str());
    }
}

// A list's item with the text it shows, as "item 1 (\"48.0 kHz\")".
std::string ListItem(ui::Desktop& desktop, const mfc::CWnd& list, int item)
{
    // The text's length must be below the buffer's size, leaving room for the terminator, before
    // the text is fetched; a negative answer to the fetch reports the item as missing.
    char text[256] = {};
    const bool found = desktop.Send(list.m_hWnd, ui::CB_GETLBTEXTLEN, ui::WPARAM(item), 0) < ui::LRESULT(sizeof text) &&
                       desktop.Send(list.m_hWnd, ui::CB_GETLBTEXT, ui::WPARAM(item), reinterpret_cast<ui::LPARAM>(text)) >= 0;
    return "item " + std::to_string(item) + (found ? " (\"" + std::string(text) + "\")" : " (no such item)");
}

// The slider's positions 0-6 are the latency indexes 1-7.
uint32_t SliderFrames(int position)
{
    // Position 4 is latency index 5, the value the tour later sets from another process and
    // expects the slider to show.
    return protocol::BufferFramesForLatency(uint32_t(position + 1));
}

void PrintSettingsPage(std::FILE* out, ui::Desktop& desktop, const panel::MainSettings& page)
{
    std::fprintf(out,
                 "  Settings page: protocol %s, rate %s, clock %s, latency slider at %u frames (position %d), threshold %s "
                 "(spin %d), master fader %d, coax %s, converter delay %d, sync \"%s\"; %s, %s, %s, %s\n",
                 ListItem(desktop, page.mProtocolList, page.mProtocolSelection).c_str(),
                 ListItem(desktop, page.mRateList, page.mRateSelection).c_str(),
                 ListItem(desktop, page.mClockList, page.mClockSelection).c_str(), SliderFrames(page.mLatencyPosition),
                 page.mLatencyPosition, page.mThresholdText.Str().c_str(), page.mThresholdPosition, page.mMasterFaderCheck,
                 ListItem(desktop, page.mCoaxList, page.mCoaxSelection).c_str(), page.mConverterDelayCheck,
                 page.mSyncText.Str().c_str(), page.mRegisterText.Str().c_str(), page.mHardwareText.Str().c_str(),
                 page.mArmText.Str().c_str(), page.mFpgaText.Str().c_str());
}

// The unit's own panel key, pressed and released as a person would.
void PressPanelKey(RigMachine& rig, ui::Desktop& desktop)
{
    // Each change is held for one surface scan, so the driver sees the key go down and then up; a
    // press and release inside one scan could go unseen.
    rig.mMainUnit.Press(kPanelKeyByte, kPanelKeyBit);
    desktop.RunFor(kSurfaceScanMs);
    rig.mMainUnit.Release(kPanelKeyByte, kPanelKeyBit);
    desktop.RunFor(kSurfaceScanMs);
    // The next poll reports the toggle.
    desktop.RunFor(panel::kPollMilliseconds);
}

// A second process sets one parameter with command 11 and ends.
bool SetParameterFromAnotherProcess(machine::Machine& machine, uint32_t id, uint32_t value)
{
    // The change comes from a separate user process, so the panel can learn of it only through its
    // own polling; the call counts as sent only when it answers kResultOk.
    win32::UserProcess process(machine.Kernel());
    RigClient setter(nullptr);
    const bool sent = process.Run([&] {
        // The interfaces are enumerated first, so that the client has a unit to address.
        setter.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        return setter.SetParameter(id, value) == client::kResultOk;
    });
    process.Exit();
    return sent;
}

} // namespace

int PanelTour(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    int failed = rig.LoadDriverAndPlugUnits();
    if (failed != 0) {
        // Finish runs even when loading fails, and its result is ORed in.
        return failed | rig.Finish();
    }
    machine::Machine& machine = rig.Machine();
    ui::Desktop& desktop = machine.Desktop();
    ui::UserInput input(desktop);
    const std::string path = machine.InstallProgram(panel::kPanelFileName, panel::VexaPanelProgram());
    const uint32_t id = desktop.StartProgram(path, {});
    // Settle gives the new program time to create its app and sheet before they are looked up.
    desktop.Settle();
    ui::ProgramProcess* process = desktop.Process(id);
    // Each lookup may come back empty; the chain turns any missing step into a null sheet and the
    // "did not start" report.
    auto* app = process == nullptr ? nullptr : dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
    panel::CMyPropertySheet* sheet = app == nullptr ? nullptr : app->Sheet();
    if (sheet == nullptr) {
        std::fprintf(out, "\n%s did not start\n", path.c_str());
        return 1 | rig.Finish();
    }
    std::fprintf(out, "\nthe control panel: started %s as process %u\n", path.c_str(), id);
    // Two poll periods give the first poll time to answer before the pages are read.
    desktop.RunFor(2 * panel::kPollMilliseconds);
    // Filing needs an open main handle and exactly one expansion unit counted.
    const bool filed = sheet->mMainHandle != client::kNoHandle && sheet->CountBrioUnits() == 1;
    std::fprintf(out, "  filed: main unit %s, %d expansion unit(s), %zu handle(s) open; polling %s\n",
                 sheet->mMainHandle != client::kNoHandle ? "yes" : "NO", sheet->CountBrioUnits(), sheet->mHandleMap.size(),
                 sheet->mDevicePresent ? "every 500 ms" : "NOT running");
    failed |= filed ? 0 : 1;
    std::fprintf(out, "  after the first ticks (the first poll's callbacks, as the pages took them):\n");
    PrintSettingsPage(out, desktop, sheet->mSettingsPage);
    std::fprintf(out, "  Quick Start page: input mask 0x%X, output mask 0x%X\n", sheet->mQuickStartPage.mInputMask,
                 sheet->mQuickStartPage.mOutputMask);
    std::fprintf(out, "  the panel's debug lines:\n");
    PrintDebugLines(out, *process);

    // The parameter id is the byte offset of mLatency in the settings block, and the value 5 is a
    // latency index.
    const bool set = SetParameterFromAnotherProcess(machine, uint32_t(offsetof(protocol::SettingsBlock, mLatency)), 5);
    desktop.RunFor(panel::kPollMilliseconds);
    const int position = sheet->mSettingsPage.mLatencyPosition;
    // Index 5 is slider position 4, because positions 0-6 stand for indexes 1-7.
    const bool shown = position == 4;
    std::fprintf(out, "  latency index 5, %u frames, set by a second process (command 11): %s; at the next tick the slider at %u (position %d)%s\n",
                 protocol::BufferFramesForLatency(5), set ? "sent" : "FAILED", SliderFrames(position), position,
                 shown ? "" : ", NOT at 512");
    failed |= set && shown ? 0 : 1;

    const ui::HWND window = sheet->m_hWnd;
    const ui::HWND tabs = Item(desktop, window, mfc::AFX_IDC_TAB_CONTROL);
    const ui::HWND syncText = Item(desktop, sheet->mSettingsPage.m_hWnd, panel::kIdcSyncText);
    // The latency change restarted the stream: the pictures wait until it is in sync again.
    uint32_t waited = 0;
    // The test runs before each poll, so a page already in sync adds no wait and reports 0 ms.
    for (; waited < kSyncWaitMs && Text(desktop, syncText) != "In Sync"; waited += panel::kPollMilliseconds) {
        desktop.RunFor(panel::kPollMilliseconds);
    }
    const bool inSync = Text(desktop, syncText) == "In Sync";
    std::fprintf(out, "  the stream after the latency change: %s after %u ms more\n", inSync ? "in sync" : "NOT in sync", waited);
    failed |= inSync ? 0 : 1;
    const std::filesystem::path folder = options.mPicturesFolder;
    const char* const pictures[] = {"panel-settings", "panel-midi", "panel-quickstart"};
    // Tabs 0, 1 and 2 are Settings, MIDI and Quick Start, in the same order as the picture names;
    // a picture is taken only when the click went through.
    for (int page = 0; page < 3; ++page) {
        const std::string why = input.Choose(tabs, page);
        const mfc::CPropertyPage* shownPage = sheet->GetPage(page);
        std::fprintf(out, "  tab %d clicked, the %s page: %s\n", page,
                     shownPage == nullptr ? "(no)" : Text(desktop, shownPage->m_hWnd).c_str(), Verdict(why));
        failed |= why.empty() && Picture(out, desktop, *sheet, folder, pictures[page]) ? 0 : 1;
    }
    // Returns to the Settings tab before the pages tour begins.
    input.Choose(tabs, 0);

    // The latency change restarted the stream: the surface is scanned again once it is locked.
    desktop.RunFor(1000);
    failed |= PanelPagesTour(out, rig, input, *sheet, folder);
    // The first press must hide the sheet; the second must show it again and bring it to the
    // front.
    PressPanelKey(rig, desktop);
    const bool hidden = !desktop.Find(window)->Visible();
    PressPanelKey(rig, desktop);
    const bool front = desktop.Find(window)->Visible() && desktop.Foreground() == window;
    std::fprintf(out, "  the unit's panel key: the sheet %s; again: it %s\n", hidden ? "hides" : "does NOT hide",
                 front ? "is visible in front" : "is NOT in front");
    failed |= hidden && front ? 0 : 1;

    // A second instance started with "H" must end by itself, leaving the first still running and
    // in front; a zero id means it never started.
    const uint32_t second = desktop.StartProgram(path, {"H"});
    desktop.Settle();
    const bool handedOver = second != 0 && !desktop.Running(second) && desktop.Running(id) && desktop.Foreground() == window;
    std::fprintf(out, "  a second start (process %u, \"H\"): it %s; the first is %s\n", second,
                 desktop.Running(second) ? "still RUNS" : "handed over and ended", desktop.Foreground() == window ? "in front" : "NOT in front");
    failed |= handedOver ? 0 : 1;

    const std::string why = input.Click(Item(desktop, window, ui::IDOK));
    desktop.Settle();
    // OK only hides the sheet; the first process must keep running.
    const bool hiddenByOk = desktop.Running(id) && !desktop.Find(window)->Visible();
    std::fprintf(out, "  Close (the OK button): %s; the panel %s\n", Verdict(why), hiddenByOk ? "hides and keeps running" : "did NOT just hide");
    failed |= hiddenByOk ? 0 : 1;

    // A second start brings it back; Shift with Close ends it.
    desktop.StartProgram(path, {});
    desktop.Settle();
    // Shift is held only while Close is clicked and is released straight afterwards.
    desktop.SetKeys(true, false);
    const std::string shiftWhy = input.Click(Item(desktop, window, ui::IDOK));
    desktop.SetKeys(false, false);
    desktop.Settle();
    const bool ended = !desktop.Running(id);
    std::fprintf(out, "  Shift with Close: %s; the panel %s (exit code %d)\n", Verdict(shiftWhy), ended ? "ended" : "is STILL RUNNING",
                 process->ExitCode());
    failed |= ended ? 0 : 1;
    // An orderly removal is refused while any handle on the unit is open.
    const kernel::NTSTATUS removed = machine.RemoveUnit(rig.mMainUnit);
    std::fprintf(out, "  the panel process's unit handles: %s (orderly removal of the main unit answered 0x%08X)\n",
                 removed == kernel::STATUS_SUCCESS ? "all closed" : "STILL OPEN", unsigned(removed));
    failed |= removed == kernel::STATUS_SUCCESS ? 0 : 1;
    return failed | rig.Finish();
}

} // namespace rig
