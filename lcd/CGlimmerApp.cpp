/*
 * Starts the application by registering the probe and bar messages, taking a named mutex to keep a
 * single instance, loading a per-language resource library from the program's folder, and running
 * the bar as a modal dialog. If the mutex already exists, cannot be opened or cannot be created,
 * every top-level window is sent the probe message. The first window that answers with the same
 * message value is brought to the front, and restored if it is minimised. GlimmerInitInstance
 * returns FALSE on every path, so the MFC application ends once the bar closes or a running copy
 * is found.
 */
#include "lcd/CGlimmerApp.h"

#include "lcd/CGlimmerBar.h"
#include "lcd/GlimmerResources.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/NamedMutexes.h"
#include "platform/ui/ResourceLibraries.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/User.h"
#include "platform/win32/LastError.h"

#include <cstdio>

namespace lcd {

namespace {

constexpr const char* kMutexName = "VexaSCRIBBLE-A01A008F-B66F-4399-A473-A99956FCC8F8";

CGlimmerApp& ThisApp()
{
    return *static_cast<CGlimmerApp*>(mfc::AfxGetApp());
}

// The folder of the program's own path, with its separator.
std::string ProgramFolder()
{
    const std::string& path = CurrentProcess()->Path();
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string LanguageLibraryName(uint16_t language)
{
    char name[32];
    // The language id is written in hex, so 0x409 gives "GlimmerVexa_409.dll".
    std::snprintf(name, sizeof name, "GlimmerVexa_%x.dll", unsigned(language));
    return name;
}

BOOL ProbeInstanceWindow(HWND window, LPARAM found)
{
    const UINT probe = ThisApp().mProbeMessage;
    uintptr_t answer = 0;
    // A window that does not answer within 200 ms, or that seems hung, is skipped and the
    // enumeration goes on.
    if (ui::SendMessageTimeout(window, probe, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &answer) == 0) {
        return TRUE;
    }
    if (answer == probe) {
        *reinterpret_cast<HWND*>(found) = window;
        // Returning FALSE stops EnumWindows at the first window that answers.
        return FALSE;
    }
    return TRUE;
}

BOOL CGlimmerApp::GlimmerInitInstance()
{
    mProbeMessage = AreYouMeMessage();
    AppBarNotifyMessage();
    mMutex = ui::CreateMutex(nullptr, FALSE, kMutexName);
    const DWORD error = win32::GetLastError();
    // An access-denied error is treated like an existing mutex, as another instance already
    // running.
    if (mMutex == nullptr || error == ERROR_ALREADY_EXISTS || error == win32::ERROR_ACCESS_DENIED) {
        HWND found = nullptr;
        ui::EnumWindows(ProbeInstanceWindow, reinterpret_cast<LPARAM>(&found));
        if (found != nullptr) {
            ui::SetForegroundWindow(found);
            if (ui::IsIconic(found)) {
                ui::ShowWindow(found, SW_RESTORE);
            }
        }
        return FALSE;
    }
    // The language library is data, and only the program's own folder is tried.
    if (HINSTANCE library = LoadResourceLibrary(ProgramFolder() + LanguageLibraryName(GetUserDefaultUILanguage()))) {
        mResources = library;
        mfc::AfxSetResourceHandle(library);
    }
    // The bar lives on this stack frame, so m_pMainWnd is cleared before the bar is destroyed.
    CGlimmerBar bar(mResources);
    m_pMainWnd = &bar;
    mModalResult = bar.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

ui::Program GlimmerProgram()
{
    return ui::Program{"Glimmer", [] { return std::make_unique<CGlimmerApp>(); }, &GlimmerResources()};
}

} // namespace lcd
