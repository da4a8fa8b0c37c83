/*
 * Drives the extras program through the rig: plugs a second expansion unit, starts the program on
 * the machine's desktop, then runs the Brio, link, routing and mixer steps against its sheet
 * through simulated user input. Each step prints a line per check on `out` and returns 0 or 1; the
 * results are ORed, so one failure makes the tour nonzero while the later steps still run.
 * ExtrasRun bundles the shared references each step needs. The driver's expansion list is read by
 * a separate process each time, so the checks see what the driver holds rather than the panel's
 * own copy.
 */
#include "rig/PanelExtrasTour.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/Brio.h"
#include "panel/CMyPropertySheet.h"
#include "panel/MixerPage.h"
#include "panel/RoutingPage.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "protocol/BrioRecord.h"
#include "rig/PanelExtrasProgram.h"
#include "rig/PanelTourSupport.h"
#include "rig/RigClient.h"
#include "rig/RigMachine.h"

#include <string>

namespace rig {

namespace {

// Identity of the extra expansion unit plugged beside the ones RigMachine plugs.
constexpr uint64_t kSecondExpansionGuid = 0x0001F2010000002Bull;
constexpr const char* kNewName = "Left Brio";

// What one run of the tour works with.
struct ExtrasRun {
    std::FILE* out;
    machine::Machine& machine;
    ui::Desktop& desktop;
    ui::UserInput& input;
    panel::CMyPropertySheet& sheet;
    std::filesystem::path folder;

    // Resolves a child control of `parent` by its id through the shared helper.
    ui::HWND Item(ui::HWND parent, intptr_t id) const { return rig::Item(desktop, parent, id); }
    // The carried page's tab chosen; its index, -1 when it is not carried.
    template <typename Page>
    int Show(Page*& page) const
    {
        // The first page whose dynamic type is Page wins; `page` is set as a side effect and is
        // left null when no page matches, and the tab is chosen through simulated input by its
        // index.
        for (int index = 0; index < sheet.GetPageCount(); ++index) {
            if ((page = dynamic_cast<Page*>(sheet.GetPage(index))) != nullptr) {
                input.Choose(Item(sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), index);
                return index;
            }
        }
        return -1;
    }
    int Picture(const char* name) const
    {
        // Returns 0 or 1 so callers can OR it into their failure count.
        const bool written = desktop.WritePicture(sheet.m_hWnd, folder, name);
        std::fprintf(out, "  picture %s: %s\n", (folder / (std::string(name) + ".png")).c_str(), written ? "written" : "FAILED");
        return written ? 0 : 1;
    }
};

// The expansion-unit list as the driver holds it, read by a second process.
protocol::BrioList DriversList(machine::Machine& machine)
{
    // Zero-initialised, so a failed read leaves every serial 0 and ListText prints "empty".
    protocol::BrioList list{};
    win32::UserProcess process(machine.Kernel());
    RigClient reader(nullptr);
    process.Run([&] {
        reader.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        return reader.ReadBrioList(reader.mMainHandle, &list) == client::kResultOk;
    });
    process.Exit();
    return list;
}

std::string ListText(const protocol::BrioList& list)
{
    std::string text;
    for (const protocol::BrioRecord& record : list.mRecords) {
        // A zero serial ends the used records; nothing after it is listed.
        if (record.mSerial == 0) {
            break;
        }
        // The name is cut to BrioNameLength(record) characters rather than read up to a
        // terminator.
        text += (text.empty() ? "" : ", ") + std::to_string(record.mSerial) + " \"" +
                std::string(record.mName, protocol::BrioNameLength(record)) + "\"";
    }
    return text.empty() ? "empty" : text;
}

std::string RowsText(const ExtrasRun& run, const panel::Brio& page, int rows)
{
    std::string text;
    for (int row = 0; row < rows; ++row) {
        // A row whose edit is not found shows as "?" instead of failing.
        ui::Window* edit = run.desktop.Find(run.Item(page.m_hWnd, panel::kIdcFirstBrioName + row));
        text += (row == 0 ? "\"" : ", \"") + (edit == nullptr ? std::string("?") : edit->text) + "\"";
    }
    return text;
}

// The Brio page: the first unit renamed and the names sent, then moved down.
int BrioStep(ExtrasRun& run, panel::Brio*& page)
{
    // On -1 `page` stays null, which the caller uses to skip the link step.
    if (run.Show(page) < 0) {
        std::fprintf(run.out, "  the Brio page is NOT carried\n");
        return 1;
    }
    int failed = 0;
    const protocol::BrioList before = DriversList(run.machine);
    std::fprintf(run.out, "  Brio page: rows %s; the driver's list: %s\n", RowsText(run, *page, 3).c_str(), ListText(before).c_str());
    const ui::HWND first = run.Item(page->m_hWnd, panel::kIdcFirstBrioName);
    // `why` collects the failure text of each input action; empty means every action went through.
    std::string why = run.input.Click(first);
    // Selecting the whole text makes the typed name replace the old one instead of being inserted.
    run.desktop.Send(first, ui::EM_SETSEL, 0, -1);
    run.input.Type(kNewName);
    // Counting boxes first lets the check below require exactly one new message box, captioned
    // "Brio Name Update".
    const size_t boxes = run.desktop.Records().boxes.size();
    why += run.input.Click(run.Item(page->m_hWnd, panel::kIdcBrioUpdateNames));
    // One poll period gives the panel time to send the names and show its box.
    run.desktop.RunFor(panel::kPollMilliseconds);
    const bool told = run.desktop.Records().boxes.size() == boxes + 1 &&
                      run.desktop.Records().boxes.back().caption == "Brio Name Update";
    const protocol::BrioList renamed = DriversList(run.machine);
    // The first unit must keep its serial and take the new name, and the second unit's name must
    // be untouched.
    const bool kept = renamed.mRecords[0].mSerial == before.mRecords[0].mSerial &&
                      std::string(renamed.mRecords[0].mName) == kNewName &&
                      std::string(renamed.mRecords[1].mName) == std::string(before.mRecords[1].mName);
    std::fprintf(run.out, "  the first unit renamed \"%s\", \"Update names\": %s, the box %s; the driver's list: %s%s\n", kNewName,
                 Verdict(why), told ? "shown" : "NOT shown", ListText(renamed).c_str(), kept ? "" : " (NOT as sent)");
    // && binds tighter than ?:, so the whole conjunction picks 0 or 1.
    failed |= why.empty() && told && kept ? 0 : 1;

    // Clicking the first row selects that unit before "Move down" acts on it.
    why = run.input.Click(first);
    why += run.input.Click(run.Item(page->m_hWnd, panel::kIdcBrioMoveDown));
    run.desktop.Settle();
    const protocol::BrioList moved = DriversList(run.machine);
    // Compared with the renamed list, the state just before the move, so the first two serials
    // must have traded places.
    const bool swapped = moved.mRecords[0].mSerial == renamed.mRecords[1].mSerial &&
                         moved.mRecords[1].mSerial == renamed.mRecords[0].mSerial;
    // The first row's edit must now show the name of the unit the driver lists first.
    const bool rowsFollow = run.desktop.Find(first)->text == std::string(moved.mRecords[0].mName, protocol::BrioNameLength(moved.mRecords[0]));
    std::fprintf(run.out, "  the first unit moved down: %s; rows %s%s; the driver's list: %s%s\n", Verdict(why),
                 RowsText(run, *page, 3).c_str(), rowsFollow ? "" : " (NOT the driver's order)", ListText(moved).c_str(),
                 swapped ? "" : " (NOT swapped)");
    // VexaWdm names no MIDI port after an expansion unit yet.
    std::fprintf(run.out, "  MIDI port names: no Brio port is built by VexaWdm yet\n");
    failed |= why.empty() && swapped && rowsFollow ? 0 : 1;
    // The picture is taken after both the rename and the move.
    return failed | run.Picture("panel-brio");
}

// The Brio page's link: the shell is asked to open its target.
int LinkStep(ExtrasRun& run, panel::Brio& page)
{
    // A local pointer is used only to bring the Brio tab forward; the page clicked is the one the
    // caller passed.
    panel::Brio* shown = nullptr;
    run.Show(shown);
    // Counting shell requests first lets the check require exactly one new request from the click.
    const size_t requests = run.desktop.Records().shellRequests.size();
    const std::string why = run.input.Click(page.mHyperLink.m_hWnd);
    const bool asked = run.desktop.Records().shellRequests.size() == requests + 1;
    if (asked) {
        const ui::ShellRequest& request = run.desktop.Records().shellRequests.back();
        std::fprintf(run.out, "  the Brio page's link clicked: %s; the shell asked to \"%s\" \"%s\" (show %d); visited: %s\n",
                     Verdict(why), request.operation.c_str(), request.file.c_str(), request.show,
                     page.mHyperLink.GetVisitedState() ? "yes" : "NO");
    } else {
        std::fprintf(run.out, "  the Brio page's link clicked: %s; NO shell request\n", Verdict(why));
    }
    // The link must also report itself visited after the click.
    return why.empty() && asked && page.mHyperLink.GetVisitedState() ? 0 : 1;
}

// The routing page: an entry of the optical output's list chosen; the line
// drawn is the one the unit's indicator then selects.
int RoutingStep(ExtrasRun& run)
{
    panel::RoutingPage* page = nullptr;
    if (run.Show(page) < 0) {
        std::fprintf(run.out, "  the routing page is NOT carried\n");
        return 1;
    }
    const ui::HWND list = run.Item(page->m_hWnd, panel::kIdcRouteList48);
    // Chooses entry index 2 of the optical output's list.
    const std::string why = run.input.Choose(list, 2);
    // The settings pump writes the unit, the next poll reports the indicator.
    run.desktop.RunFor(2 * panel::kPollMilliseconds);
    const uint32_t stored = run.sheet.mReportedSettings.mParameter48;
    const uint8_t indicator = run.sheet.mReportedStatus.mIndicator52;
    char entry[64] = {};
    run.desktop.Send(list, ui::CB_GETLBTEXT, 2, reinterpret_cast<ui::LPARAM>(entry));
    const ui::Window* label = run.desktop.Find(run.Item(page->m_hWnd, panel::kIdcRouteLabel48));
    std::fprintf(run.out, "  routing page: the \"%s\" list (1349), entry 2 \"%s\" chosen: %s; the driver's parameter 48 %u, "
                          "indicator 52 %u; the page's routes 52-55: %d %d %d %d\n",
                 label == nullptr ? "" : label->text.c_str(), entry, Verdict(why), stored,
                 unsigned(indicator), page->mRoute52, page->mRoute53, page->mRoute54, page->mRoute55);
    // Entry 2 is expected to appear as 3 in the driver's parameter 48, in the unit's indicator 52
    // and in the page's route 52.
    int failed = why.empty() && stored == 3 && indicator == 3 && page->mRoute52 == 3 ? 0 : 1;
    failed |= run.Picture("panel-routing");
    // The picture's paint: the blue path leaves P5 (ANLG 7:8) for P11 (the optical output).
    const std::vector<ui::DrawRecord>* paint = run.desktop.LastPaint(page->m_hWnd);
    size_t blue = 0;
    bool fromP5 = false;
    // With no recorded paint the loop sees an empty list, so `blue` stays 0 and the path check
    // fails.
    for (const ui::DrawRecord& record : paint == nullptr ? std::vector<ui::DrawRecord>{} : *paint) {
        if (record.kind == "line" && record.penColour == ui::RGB(0, 128, 255)) {
            // Only the first blue line is tested to start at anchor 4; later segments are only
            // counted.
            fromP5 |= blue == 0 && record.points[0] == page->mAnchors[4];
            ++blue;
        }
    }
    // The path counts only with exactly five blue segments and the first one leaving anchor 4.
    const bool toP11 = blue == 5 && fromP5;
    std::fprintf(run.out, "  the diagram: %zu blue segment(s)%s\n", blue,
                 toP11 ? ", the path from ANLG 7:8 (P5) to the optical output (P11) with its arrowhead" : " (NOT the P5 path)");
    return failed | (toP11 ? 0 : 1);
}

// The mixer beside the sheet: the master moved, then its picture.
int MixerStep(ExtrasRun& run)
{
    // The mixer is a separate window held by the sheet; a missing object or one with no window
    // fails the step.
    panel::MixerPage* mixer = run.sheet.mMixer.get();
    if (mixer == nullptr || mixer->m_hWnd == nullptr) {
        std::fprintf(run.out, "  the mixer is NOT carried\n");
        return 1;
    }
    const std::string why = run.input.Drag(run.Item(mixer->m_hWnd, panel::kIdcMasterSlider), 64);
    run.desktop.Settle();
    std::fprintf(run.out, "  mixer: made beside the sheet, unit present %s; the master dragged to position 64: %s "
                          "(level 191 sent; the driver ignores mixer requests)\n",
                 mixer->mUnitPresent ? "yes" : "NO", Verdict(why));
    // The mixer window is pictured directly, since run.Picture would picture the sheet instead.
    const bool written = run.desktop.WritePicture(mixer->m_hWnd, run.folder, "panel-mixer");
    std::fprintf(run.out, "  picture %s: %s\n", (run.folder / "panel-mixer.png").c_str(), written ? "written" : "FAILED");
    return why.empty() && mixer->mUnitPresent && written ? 0 : 1;
}

} // namespace

int PanelExtrasTour(std::FILE* out, const Options& options)
{
    // Declared before the machine: the unit outlives it.
    sim::Unit secondExpansion(sim::ExpansionUnitIdentity(kSecondExpansionGuid));
    RigMachine rig(out, options);
    // If any unit fails to plug, the tour stops at once and only Finish runs.
    int failed = rig.LoadDriverAndPlugUnits();
    failed |= rig.Plug(secondExpansion, "second expansion unit");
    if (failed != 0) {
        return failed | rig.Finish();
    }
    machine::Machine& machine = rig.Machine();
    ui::Desktop& desktop = machine.Desktop();
    ui::UserInput input(desktop);
    const std::string path = machine.InstallProgram(kPanelExtrasFileName, PanelExtrasProgram());
    // Settle after starting lets InitInstance reach DoModal, so Sheet() is non-null when it is
    // read.
    const uint32_t id = desktop.StartProgram(path, {});
    desktop.Settle();
    ui::ProgramProcess* process = desktop.Process(id);
    // A missing process, an app of another type or no running sheet all leave `sheet` null and end
    // the tour as not started.
    auto* app = process == nullptr ? nullptr : dynamic_cast<PanelExtrasApp*>(process->GetApp());
    panel::CMyPropertySheet* sheet = app == nullptr ? nullptr : app->Sheet();
    if (sheet == nullptr) {
        std::fprintf(out, "\n%s did not start\n", path.c_str());
        return 1 | rig.Finish();
    }
    // Two poll periods give the sheet time to file its handles and count the units before they are
    // checked.
    desktop.RunFor(2 * panel::kPollMilliseconds);
    std::fprintf(out, "\nthe panel's sheet with the carried pages: started %s as process %u; %d pages; main unit %s, %d expansion unit(s)\n",
                 path.c_str(), id, sheet->GetPageCount(), sheet->mMainHandle != client::kNoHandle ? "filed" : "NOT filed",
                 sheet->CountBrioUnits());
    // Expects the main unit filed and exactly two expansion units, the rig's one plus the second
    // plugged here.
    failed |= sheet->mMainHandle != client::kNoHandle && sheet->CountBrioUnits() == 2 ? 0 : 1;

    ExtrasRun run{out, machine, desktop, input, *sheet, options.mPicturesFolder};
    panel::Brio* brio = nullptr;
    failed |= BrioStep(run, brio);
    // The link step runs only when BrioStep found the Brio page.
    if (brio != nullptr) {
        failed |= LinkStep(run, *brio);
    }
    failed |= RoutingStep(run);
    failed |= MixerStep(run);

    // The program is ended and the desktop settled before the rig is finished.
    desktop.EndProcess(id);
    desktop.Settle();
    return failed | rig.Finish();
}

} // namespace rig
