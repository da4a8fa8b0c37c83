/*
 * Installs a small dialog program with a resource module built in memory, starts it on the desktop
 * and drives it with simulated input, checking at each step what its controls report. The
 * program's start-up creates the modeless main dialog and runs its message loop. MainProc fills
 * the controls, counts timer ticks, opens a modal About box and asks a yes/no message box on
 * Close, and it keeps the results in the app, where the tour reads them. The tour expects four
 * ticks in one second, then checks a click, a drag and a combo choice, writes pictures of the main
 * and About windows, answers About with Enter and queues an IDYES answer so that Close ends the
 * program.
 */
#include "rig/DesktopTour.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Painting.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/UserInput.h"

#include <memory>

namespace rig {

namespace {

using namespace ui;

// 100 and 101 are the keys of the two dialog templates in the resource module; 1001 to 1005 are
// the main dialog's control ids.
enum : int32_t { kTemplateMain = 100, kTemplateAbout = 101, kLevel = 1001, kMute = 1002, kSource = 1003, kAbout = 1004, kTicks = 1005 };

// The program's own state, made by its start-up.
class ProbeApp : public App {
public:
    // Creates the main dialog and returns only after its message loop ends.
    BOOL InitInstance() override;

    HWND mMain = nullptr;
    int mTicks = 0;
    // What DialogBoxParam returned for the About box: the id AboutProc ended it with.
    intptr_t mAboutResult = 0;
    int32_t mBoxAnswer = 0;
};

// Dialog procedures get no app pointer, so they reach the state through the current process's app.
// The static cast holds only inside this program's processes.
ProbeApp& This()
{
    return *static_cast<ProbeApp*>(CurrentProcess()->GetApp());
}

intptr_t AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    // Ends the modal box with the pressed button's id, which becomes DialogBoxParam's result.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

intptr_t MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // A range of 0 to 20 keeps the tour's drag to 12 inside it. The combo's item order puts
        // S/PDIF at index 1, and selection 0 is the starting choice.
        SendDlgItemMessage(hwnd, kLevel, TBM_SETRANGE, FALSE, MAKELPARAM(0, 20));
        for (const char* source : {"Internal", "S/PDIF", "ADAT"}) {
            SendDlgItemMessage(hwnd, kSource, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(source));
        }
        SendDlgItemMessage(hwnd, kSource, CB_SETCURSEL, 0, 0);
        // Timer id 1 every 250 ms gives four ticks in the tour's one second of RunFor.
        SetTimer(hwnd, 1, 250, nullptr);
        return TRUE;
    case WM_TIMER:
        ++This().mTicks;
        SetDlgItemText(hwnd, kTicks, ("Ticks: " + std::to_string(This().mTicks)).c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kAbout) {
            // Modal: the call returns only after AboutProc calls EndDialog, so the tour's Enter
            // completes it.
            This().mAboutResult = DialogBoxParam(GetModuleHandle(nullptr), kTemplateAbout, hwnd, AboutProc, 0);
            return TRUE;
        }
        // Only a yes answer destroys the dialog and posts quit, which makes GetMessage return
        // false and ends InitInstance's loop; any other answer keeps the program running.
        if (LOWORD(wParam) == IDCANCEL) {
            This().mBoxAnswer = MessageBox(hwnd, "Close the probe?", "Probe", MB_YESNO | MB_ICONQUESTION);
            if (This().mBoxAnswer == IDYES) {
                DestroyWindow(hwnd);
                PostQuitMessage(0);
            }
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL ProbeApp::InitInstance()
{
    mMain = CreateDialogParam(GetModuleHandle(nullptr), kTemplateMain, nullptr, MainProc, 0);
    if (mMain == nullptr) {
        return FALSE;
    }
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        // IsDialogMessage gives the modeless dialog its keyboard handling, such as Enter and Tab;
        // anything it does not take is dispatched.
        if (!IsDialogMessage(mMain, &msg)) {
            DispatchMessage(&msg);
        }
    }
    return FALSE;
}

const ResourceModule& ProbeResources()
{
    // Built once, on the first call, and then kept for the life of the program.
    static const ResourceModule module = [] {
        ResourceModule made;
        made.name = "Probe";
        DialogTemplate main;
        main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
        main.x = 20;
        main.y = 20;
        main.cx = 200;
        main.cy = 120;
        main.caption = "Vexa desktop probe";
        // Visible and reachable by Tab; used for the controls that take input.
        const DWORD shown = WS_VISIBLE | WS_TABSTOP;
        main.items = {
            {"BUTTON", "Input", -1, BS_GROUPBOX | WS_VISIBLE, 0, 6, 4, 188, 62},
            {"STATIC", "Level", -1, WS_VISIBLE, 0, 12, 18, 40, 10},
            {"msctls_trackbar32", "", kLevel, shown, 0, 56, 14, 130, 18},
            {"BUTTON", "Mute", kMute, BS_AUTOCHECKBOX | shown, 0, 12, 34, 60, 12},
            {"COMBOBOX", "", kSource, CBS_DROPDOWNLIST | shown, 0, 80, 34, 100, 14},
            {"STATIC", "Ticks: 0", kTicks, WS_VISIBLE, 0, 12, 50, 100, 10},
            {"BUTTON", "About...", kAbout, BS_PUSHBUTTON | shown, 0, 6, 100, 60, 14},
            {"BUTTON", "Close", IDCANCEL, BS_PUSHBUTTON | shown, 0, 134, 100, 60, 14},
        };
        made.dialogs[kTemplateMain] = main;
        DialogTemplate about;
        about.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        about.x = 40;
        about.y = 40;
        about.cx = 140;
        about.cy = 60;
        about.caption = "About the probe";
        about.items = {
            {"STATIC", "A program on the machine's desktop.", -1, SS_CENTER | WS_VISIBLE, 0, 6, 8, 128, 20},
            {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | shown, 0, 46, 40, 48, 14},
        };
        made.dialogs[kTemplateAbout] = about;
        return made;
    }();
    return module;
}

// Registers the module during static initialisation, before any tour runs.
const ResourceModuleRegistration gProbeResources{ProbeResources()};

// An empty reason means the input step worked; otherwise the reason is printed.
const char* Verdict(const std::string& why)
{
    return why.empty() ? "ok" : why.c_str();
}

} // namespace

int DesktopTour(std::FILE* out, RigMachine& rig, const Options& options)
{
    machine::Machine& machine = rig.Machine();
    Desktop& desktop = machine.Desktop();
    const std::string path = machine.InstallProgram(
        "Probe.exe", Program{"Probe", [] { return std::make_unique<ProbeApp>(); }, &ProbeResources()});
    std::fprintf(out, "\nthe desktop (%d x %d):\n", int(Desktop::kWidth), int(Desktop::kHeight));
    const uint32_t id = desktop.StartProgram(path, {});
    // Lets the new process run its start-up before its app is inspected.
    desktop.Settle();
    ProgramProcess* process = desktop.Process(id);
    auto* app = process == nullptr ? nullptr : static_cast<ProbeApp*>(process->GetApp());
    // Without an app or a main dialog nothing else can be driven, so the tour stops with 1.
    if (app == nullptr || app->mMain == nullptr) {
        std::fprintf(out, "  %s did not start\n", path.c_str());
        return 1;
    }
    std::fprintf(out, "  started %s as process %u\n", path.c_str(), id);
    int failed = 0;
    desktop.RunFor(1000);
    std::fprintf(out, "  timer: %d ticks of 250 ms in one second\n", app->mTicks);
    failed |= app->mTicks == 4 ? 0 : 1;

    UserInput input(desktop);
    // Finds a control's handle among the main dialog's children by id, or returns null when none
    // matches.
    const auto item = [&](int32_t control) {
        for (Window* child : desktop.Find(app->mMain)->children) {
            if (child->controlId == control) {
                return child->handle;
            }
        }
        return HWND(nullptr);
    };
    std::string why = input.Click(item(kMute));
    std::fprintf(out, "  click Mute: %s, checked %d\n", Verdict(why), int(desktop.Send(item(kMute), BM_GETCHECK, 0, 0)));
    failed |= why.empty() ? 0 : 1;
    why = input.Drag(item(kLevel), 12);
    std::fprintf(out, "  drag Level to 12: %s, position %d\n", Verdict(why), int(desktop.Send(item(kLevel), TBM_GETPOS, 0, 0)));
    failed |= why.empty() ? 0 : 1;
    why = input.Choose(item(kSource), 1);
    std::fprintf(out, "  choose S/PDIF: %s, selection %d\n", Verdict(why), int(desktop.Send(item(kSource), CB_GETCURSEL, 0, 0)));
    failed |= why.empty() ? 0 : 1;

    const std::filesystem::path folder = options.mPicturesFolder;
    const bool mainPicture = desktop.WritePicture(app->mMain, folder, "probe");
    std::fprintf(out, "  picture %s: %s\n", (folder / "probe.png").c_str(), mainPicture ? "written" : "FAILED");
    failed |= mainPicture ? 0 : 1;

    why = input.Click(item(kAbout));
    HWND about = nullptr;
    // The About box is taken as the last visible top-level window other than the main dialog.
    for (HWND top : desktop.TopLevelWindows()) {
        if (top != app->mMain && desktop.Find(top)->Visible()) {
            about = top;
        }
    }
    const bool aboutPicture = about != nullptr && desktop.WritePicture(about, folder, "probe-about");
    // Whether the owner is enabled is only printed; the check rests on the About box being found
    // and pictured.
    std::fprintf(out, "  modal About: %s, owner %s, picture %s: %s\n", Verdict(why),
                 desktop.Find(app->mMain)->Enabled() ? "enabled" : "disabled", (folder / "probe-about.png").c_str(),
                 aboutPicture ? "written" : "FAILED");
    failed |= about != nullptr && aboutPicture ? 0 : 1;
    // Enter presses the default OK button, so AboutProc ends the box with IDOK.
    why = about != nullptr ? input.Enter() : "no About box";
    std::fprintf(out, "  Enter: %s; About answered %d%s\n", Verdict(why), int(app->mAboutResult),
                 app->mAboutResult == IDOK ? " (IDOK)" : " (NOT IDOK)");
    failed |= app->mAboutResult == IDOK ? 0 : 1;

    // Queues IDYES, given after 500 ms, for the next message box. RunFor(600) then leaves time for
    // that answer and for the program to end.
    desktop.Records().boxAnswers.push_back(MessageBoxAnswer{IDYES, 500});
    why = input.Close(app->mMain);
    desktop.RunFor(600);
    const MessageBoxRecord* box = desktop.Records().boxes.empty() ? nullptr : &desktop.Records().boxes.back();
    std::fprintf(out, "  close box: %s; message box \"%s\" held 500 ms, answered %d%s; the program %s\n", Verdict(why),
                 box == nullptr ? "" : box->text.c_str(), box == nullptr ? 0 : box->answer,
                 box != nullptr && box->answer == IDYES ? " (IDYES)" : "", desktop.Running(id) ? "still runs" : "ended");
    // Passes only if a box was recorded and the program no longer runs.
    failed |= box != nullptr && !desktop.Running(id) ? 0 : 1;
    return failed;
}

} // namespace rig
