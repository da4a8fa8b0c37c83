/*
 * Runs the Glimmer LCD bar against a simulated main unit on a desktop with a bottom taskbar, and
 * checks it step by step. LcdTour starts the bar and has a host send two display lines as MIDI. It
 * then drives the context menu by queuing answers in the desktop's records (menu choices, a font
 * choice) before each right click or WM_CONTEXTMENU; the desktop consumes these answers in order.
 * It then checks docking, dragging, a second instance, unplugging, the state saved on Exit (read
 * back by ReaderApp in its own process) and a Japanese resource library. Each failed check ORs 1
 * into the result.
 */
#include "rig/LcdTour.h"

#include "rig/IconPictureFile.h"
#include "rig/RigMachine.h"
#include "rig/NativeHostScript.h"

#include "lcd/CGlimmerApp.h"
#include "lcd/CGlimmerBar.h"
#include "lcd/GlimmerResources.h"
#include "platform/ui/AppBars.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontChooser.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ResourceFiles.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/UserInput.h"
#include "platform/win32/Registry.h"
#include "tests/core/support/HostMidiStream.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace rig {

namespace {

using namespace ui;

// Reads one row of the bar's cells as ASCII, showing any other code unit as '?', and drops
// trailing spaces; an all-space row gives "" because npos + 1 wraps to 0.
std::string Row(const lcd::CGlimmerBar& bar, int row)
{
    std::string text;
    for (int c = 0; c < lcd::kRowCells; ++c) {
        const win32::WCHAR unit = bar.mCells[size_t(row * lcd::kRowCells + c)];
        text += unit < 0x80 ? char(unit) : '?';
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A bar's edge as its user calls it.
std::string EdgeName(int32_t edge)
{
    switch (edge) {
    case lcd::kEdgeLeft:
        return "left";
    case lcd::kEdgeTop:
        return "top";
    case lcd::kEdgeRight:
        return "right";
    case lcd::kEdgeBottom:
        return "bottom";
    case lcd::kEdgeFloat:
        return "floating";
    default:
        // An unknown value is shown with its number, so an unexpected edge still prints readably.
        return "none (" + std::to_string(edge) + ")";
    }
}

std::string Text(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") - (" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

lcd::CGlimmerBar* BarOf(Desktop& desktop, uint32_t process)
{
    ProgramProcess* running = desktop.Process(process);
    // Returns the bar only while the process runs, its app is a CGlimmerApp, its main window is a
    // CGlimmerBar and that window exists; otherwise it returns nullptr, which lets it serve as a
    // wait condition.
    auto* app = running == nullptr || !desktop.Running(process) ? nullptr : dynamic_cast<lcd::CGlimmerApp*>(running->GetApp());
    auto* bar = app == nullptr ? nullptr : dynamic_cast<lcd::CGlimmerBar*>(app->m_pMainWnd);
    return bar != nullptr && bar->m_hWnd != nullptr ? bar : nullptr;
}

// Reads the saved record in a small process of its own.
class ReaderApp : public App {
public:
    // Keeps a reference to the caller's vector, which must outlive the process run.
    explicit ReaderApp(std::vector<uint8_t>& bytes) : mBytes(bytes) {}
    BOOL InitInstance() override
    {
        win32::HKEY key = nullptr;
        if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, lcd::kRegistryKey, 0, win32::KEY_READ, &key) == 0) {
            // Reads "WindowPos" into a 64-byte buffer and shrinks it to the size returned; a
            // failed query leaves it empty, and an unopened key leaves the caller's vector
            // untouched.
            mBytes.resize(64);
            DWORD size = DWORD(mBytes.size());
            DWORD type = 0;
            if (win32::RegQueryValueExA(key, "WindowPos", nullptr, &type, mBytes.data(), &size) != 0) {
                size = 0;
            }
            mBytes.resize(size);
            win32::RegCloseKey(key);
        }
        // Returning FALSE lets the process end once the value has been read; the caller waits for
        // that.
        return FALSE;
    }

private:
    std::vector<uint8_t>& mBytes;
};

// The user's right click on the bar's body, which asks for its context menu.
void RightClick(std::FILE* out, Desktop& desktop, HWND bar)
{
    // The click lands at (20, 20) in the bar's client area; a non-empty reason is only printed,
    // not counted as a failure.
    if (std::string why = UserInput(desktop).RightClick(bar, POINT{20, 20}); !why.empty()) {
        std::fprintf(out, "  a right click on the bar failed: %s\n", why.c_str());
    }
}

// A Japanese language library for Glimmer, in romaji so that the report stays plain.
std::string JapaneseLibrary()
{
    // A copy of the program's own resources, with a new name, three strings replaced and the first
    // popup's items relabelled; entries pair up by position, and only as many as both lists hold
    // are changed.
    ResourceModule module = lcd::GlimmerResources();
    module.name = "GlimmerVexa_411";
    module.strings[lcd::kStringWaiting] = "Vexa o matte imasu";
    module.strings[lcd::kStringConnected] = "Vexa ni setsuzoku shimashita";
    module.strings[lcd::kStringDisconnected] = "Vexa kara setsudan saremashita";
    std::vector<MenuItem>& items = module.menus[lcd::kContextMenu].items[0].popup;
    const char* texts[] = {"Jidou de kakusu", "Moji no fade", "Font no sentaku...", "", "Glimmer ni tsuite", "Shuuryou"};
    for (size_t i = 0; i < items.size() && i < std::size(texts); ++i) {
        items[i].text = texts[i];
    }
    // The caller treats an empty result as a failure to build the library.
    return WriteResourceModule(module);
}

} // namespace

int LcdTour(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    // The tour returns 1 on a setup failure, whatever Finish reports.
    if (rig.LoadDriverAndPlugUnits() != 0) {
        rig.Finish();
        return 1;
    }
    Desktop& desktop = rig.Machine().Desktop();
    desktop.AppBars().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, true});
    std::fprintf(out, "\nthe desktop: %d x %d, a 40-pixel taskbar at the bottom, work area %s\n", int(Desktop::kWidth),
                 int(Desktop::kHeight), Text(desktop.AppBars().WorkArea()).c_str());

    const std::string path = rig.Machine().InstallProgram("Glimmer.exe", lcd::GlimmerProgram());
    const uint32_t first = desktop.StartProgram(path, {});
    desktop.RunUntil([&] { return BarOf(desktop, first) != nullptr; }, 2000);
    lcd::CGlimmerBar* bar = BarOf(desktop, first);
    if (bar == nullptr) {
        std::fprintf(out, "  %s did not start\n", path.c_str());
        rig.Finish();
        return 1;
    }
    int failed = 0;
    desktop.RunUntil([&] { return Row(*bar, 0) == "Connected to Vexa"; }, 1000);
    std::fprintf(out, "  started %s as process %u; line 1 after its first ticks: \"%s\"\n", path.c_str(), first,
                 Row(*bar, 0).c_str());
    failed |= Row(*bar, 0) == "Connected to Vexa" ? 0 : 1;

    // A host writes both lines to the main unit's surface in the native
    // protocol, through the unit's MIDI send as its MIDI port does; the bar
    // polls the display through commands 14 and 25.
    const std::string line1 = "Track 3 \"Lead Vox\"   Vol -4.5 dB";
    const std::string line2 = "Pan L12   Send A -10.0   Mute off";
    // Pads each line with spaces to the row's width so that the whole row is overwritten; Row
    // strips the padding again when comparing.
    const auto full = [](const std::string& line) { return line + std::string(size_t(lcd::kRowCells) - line.size(), ' '); };
    windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    // Without the main unit's device nothing is sent, and the wait below fails.
    if (device != nullptr) {
        // Line 2 starts after the display's gap position.
        coretest::SendHostMidi(*device, NativeText7(0, full(line1).c_str()));
        coretest::SendHostMidi(*device, NativeText7(uint8_t(lcd::kRowCells + 1), full(line2).c_str()));
    }
    const bool shown = desktop.RunUntil([&] { return Row(*bar, 0) == line1 && Row(*bar, 1) == line2; }, 1000);
    std::fprintf(out, "  the two lines a host sent to the main unit's surface on cable 4 %s:\n    \"%s\"\n    \"%s\"\n",
                 shown ? "reached the bar" : "did NOT reach the bar", Row(*bar, 0).c_str(), Row(*bar, 1).c_str());
    failed |= shown ? 0 : 1;

    // "Select Font..." from the context menu: the chooser lists the monospaced
    // faces and the user takes "MS Gothic".
    std::string listed;
    // Queued before the menu opens: when the font chooser appears, its callback collects every
    // face in combo box cmb1, and then MS Gothic is taken with IDOK.
    desktop.Records().fontChoices.push_back(FontChoice{"MS Gothic", IDOK, [&listed](HWND chooser) {
                                                           const LRESULT count = SendDlgItemMessage(chooser, cmb1, CB_GETCOUNT, 0, 0);
                                                           for (LRESULT i = 0; i < count; ++i) {
                                                               char face[64] = {};
                                                               SendDlgItemMessage(chooser, cmb1, CB_GETLBTEXT, WPARAM(i),
                                                                                  reinterpret_cast<LPARAM>(face));
                                                               listed += (i == 0 ? "" : ", ") + std::string(face);
                                                           }
                                                       }});
    desktop.Records().menuChoices.push_back("Select Font...");
    // Sent directly rather than through a right click; the queued menu choice answers the menu
    // that the handler opens.
    desktop.Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    desktop.RunFor(200);
    const std::string face = bar->mFont.GetFaceName();
    std::fprintf(out, "  chose \"Select Font...\": the chooser listed %s; took \"MS Gothic\", the bar's face is now \"%s\"\n",
                 listed.c_str(), face.c_str());
    failed |= face == "MS Gothic" ? 0 : 1;

    // "About Glimmer": a box with Glimmer's own icon, whose picture is written too.
    desktop.Records().menuChoices.push_back("About Glimmer");
    desktop.Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    desktop.RunFor(100);
    // The newest message box record is taken as the About box; its icon must be non-null.
    const MessageBoxRecord* about = desktop.Records().boxes.empty() ? nullptr : &desktop.Records().boxes.back();
    // The icon's picture comes from the resources of a fresh GlimmerProgram(), not from the
    // running process.
    const bool iconPicture = WriteIconPicture(*lcd::GlimmerProgram().resources, lcd::kAboutIcon, options.mPicturesFolder, "lcd-icon");
    std::fprintf(out, "  chose \"About Glimmer\": %s \"%s\" with icon %u %s; its picture %s: %s\n",
                 about == nullptr ? "NO box" : "a box", about == nullptr ? "" : about->caption.c_str(), lcd::kAboutIcon,
                 about != nullptr && about->icon != nullptr ? "shown" : "MISSING",
                 (std::filesystem::path(options.mPicturesFolder) / "lcd-icon.png").c_str(), iconPicture ? "written" : "FAILED");
    failed |= about != nullptr && about->icon != nullptr && iconPicture ? 0 : 1;

    // "Autohide" from the context menu: the bar docks at the bottom with a band.
    desktop.Records().menuChoices.push_back("Autohide");
    RightClick(out, desktop, bar->m_hWnd);
    desktop.RunFor(500);
    const RECT barRect = desktop.ScreenRect(*desktop.Find(bar->m_hWnd));
    const RECT band = desktop.AppBars().Band(bar->m_hWnd);
    std::fprintf(out, "  right-clicked the bar and chose \"Autohide\": auto-hide turned %s, docked at the %s edge; the bar %s, its band %s, "
                      "the work area %s\n",
                 bar->mBarState.mAutoHide == 0 ? "off" : "ON", EdgeName(bar->mBarState.mEdge).c_str(), Text(barRect).c_str(),
                 Text(band).c_str(), Text(desktop.AppBars().WorkArea()).c_str());
    // Passes when auto-hide ended up 0 and the app-bar band equals the bar's own screen rectangle.
    failed |= bar->mBarState.mAutoHide == 0 && band == barRect ? 0 : 1;
    const std::filesystem::path folder = options.mPicturesFolder;
    const bool desktopPicture = desktop.WriteDesktopPicture(folder, "lcd-desktop");
    const bool barPicture = desktop.WritePicture(bar->m_hWnd, folder, "lcd-bar");
    std::fprintf(out, "  pictures %s and %s: %s\n", (folder / "lcd-desktop.png").c_str(), (folder / "lcd-bar.png").c_str(),
                 desktopPicture && barPicture ? "written" : "FAILED");
    failed |= desktopPicture && barPicture ? 0 : 1;

    // The user drags the bar by its body off its edge, then back to the bottom.
    UserInput user(desktop);
    const RECT body = desktop.ClientScreenRect(*desktop.Find(bar->m_hWnd));
    // The first drag grabs the middle of the body at x 640 and moves through (600, 500) to (640,
    // 300); the bar must then report itself floating.
    const std::string away = user.DragFrame(bar->m_hWnd, POINT{640, (body.top + body.bottom) / 2}, {POINT{600, 500}, POINT{640, 300}});
    desktop.RunFor(500);
    const RECT floating = desktop.ScreenRect(*desktop.Find(bar->m_hWnd));
    const int32_t floatingEdge = bar->mBarState.mEdge;
    const RECT grip = desktop.ClientScreenRect(*desktop.Find(bar->m_hWnd));
    // The second drag starts from the floating bar's client centre and ends at (640, 790); the bar
    // must then be docked at the bottom with the band it had before.
    const std::string back = user.DragFrame(bar->m_hWnd, POINT{(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2}, {POINT{640, 790}});
    desktop.RunFor(500);
    std::fprintf(out, "  dragged the bar by its body to (640, 300): %s at %s; back to the bottom: the %s edge, band %s%s%s\n",
                 EdgeName(floatingEdge).c_str(), Text(floating).c_str(), EdgeName(bar->mBarState.mEdge).c_str(),
                 Text(desktop.AppBars().Band(bar->m_hWnd)).c_str(),
                 away.empty() ? "" : (", the first drag failed: " + away).c_str(), back.empty() ? "" : (", the second failed: " + back).c_str());
    failed |= away.empty() && back.empty() && floatingEdge == lcd::kEdgeFloat && bar->mBarState.mEdge == lcd::kEdgeBottom &&
                      desktop.AppBars().Band(bar->m_hWnd) == band
                  ? 0
                  : 1;

    // A second copy must end on its own within two seconds while the first keeps running.
    const uint32_t second = desktop.StartProgram(path, {});
    desktop.RunUntil([&] { return !desktop.Running(second); }, 2000);
    std::fprintf(out, "  started Glimmer again as process %u: it %s; the first %s\n", second,
                 desktop.Running(second) ? "is STILL running" : "ended", desktop.Running(first) ? "stays" : "ENDED");
    failed |= !desktop.Running(second) && desktop.Running(first) ? 0 : 1;

    rig.Machine().UnplugUnit(rig.mMainUnit);
    const bool gone = desktop.RunUntil([&] { return Row(*bar, 0) == "Disconnected from Vexa"; }, 2000);
    std::fprintf(out, "  unplugged the main unit: line 1 \"%s\"\n", Row(*bar, 0).c_str());
    failed |= gone ? 0 : 1;

    desktop.Records().menuChoices.push_back("Exit");
    RightClick(out, desktop, bar->m_hWnd);
    desktop.RunUntil([&] { return !desktop.Running(first); }, 2000);
    // Glimmer has exited, so the state it saved is read by a separate small program; a record is
    // decoded only when exactly sizeof(AppBarState) bytes come back.
    std::vector<uint8_t> saved;
    const std::string reader = rig.Machine().InstallProgram(
        "ReadState.exe", Program{"ReadState", [&saved] { return std::make_unique<ReaderApp>(saved); }});
    const uint32_t readerProcess = desktop.StartProgram(reader, {});
    desktop.RunUntil([&] { return !desktop.Running(readerProcess); }, 1000);
    lcd::AppBarState record;
    const bool whole = saved.size() == sizeof record;
    if (whole) {
        std::memcpy(&record, saved.data(), sizeof record);
    }
    std::fprintf(out, "  chose \"Exit\": Glimmer %s; \"WindowPos\" %zu bytes: edge %d, auto-hide %u, on top %u, dock size %u\n",
                 desktop.Running(first) ? "is STILL running" : "ended", saved.size(), record.mEdge, record.mAutoHide,
                 record.mAlwaysOnTop, record.mDockSize[lcd::kEdgeBottom]);
    failed |= whole && !desktop.Running(first) ? 0 : 1;

    // The user's language turns to Japanese and a library for it lies beside the program.
    desktop.Settings().uiLanguage = 0x411;
    // The library goes in the program's folder: for a path C:\X\Glimmer.exe, it is
    // C:\X\GlimmerVexa_411.dll.
    const std::string library = path.substr(0, path.find_last_of('\\') + 1) + "GlimmerVexa_411.dll";
    const std::string file = JapaneseLibrary();
    const bool placed = !file.empty() && rig.Machine().Files().Write(library, file);
    const uint32_t third = desktop.StartProgram(path, {});
    desktop.RunUntil([&] { return BarOf(desktop, third) != nullptr; }, 2000);
    // Waits a further 400 ms after the bar appears before its text and menu are read.
    desktop.RunFor(400);
    lcd::CGlimmerBar* japanese = BarOf(desktop, third);
    std::string firstItem = "(no menu)";
    const std::string waiting = japanese == nullptr ? "(no bar)" : Row(*japanese, 0);
    if (japanese != nullptr) {
        desktop.Records().menuChoices.push_back("Shuuryou");
        RightClick(out, desktop, japanese->m_hWnd);
        // The first item of the last tracked menu is taken as the localised menu's first entry; it
        // stays "(no menu)" when no menu was tracked.
        if (!desktop.Records().menuTracks.empty()) {
            firstItem = desktop.Records().menuTracks.back().items.front();
        }
        desktop.RunUntil([&] { return !desktop.Running(third); }, 2000);
    }
    std::fprintf(out, "  with language 0x411 and %s (%zu bytes) beside it, Glimmer shows \"%s\", its menu starts \"%s\"; "
                      "\"Shuuryou\" %s it\n",
                 library.c_str(), file.size(), waiting.c_str(), firstItem.c_str(),
                 desktop.Running(third) ? "did NOT end" : "ended");
    // Passes when the library was written, the bar came up, the menu starts with the romaji text
    // and Shuuryou ended the program; the waiting text is only printed.
    failed |= placed && japanese != nullptr && firstItem == "Jidou de kakusu" && !desktop.Running(third) ? 0 : 1;
    return failed | rig.Finish();
}

} // namespace rig
