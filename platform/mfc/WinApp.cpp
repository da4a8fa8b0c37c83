/*
 * Runs the application's message loop and gives the rest of the class library its way to reach the
 * process's CWinApp: its handle map, resource module, name for message boxes, and recorded
 * wait-cursor calls. Each free function looks the application up through the current process and
 * copes with there being none, except AfxHandles, which stops the program.
 */
#include "platform/mfc/WinApp.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

#include <cstdio>
#include <cstdlib>

namespace mfc {

CWinApp::CWinApp()
{
    m_pszAppName.LoadString(AFX_IDS_APP_TITLE);
}

CWinApp::~CWinApp() = default;

int CWinApp::Run()
{
    MSG msg;
    while (ui::GetMessage(&msg, nullptr, 0, 0)) {
        // A null stop lets the walk go from the message's window up to its top-level ancestor, and
        // only a message no PreTranslateMessage took is translated and dispatched.
        if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
            ui::TranslateMessage(&msg);
            ui::DispatchMessage(&msg);
        }
    }
    // GetMessage returns zero on the quit message, whose wParam carries the exit code.
    mExitCode = int(msg.wParam);
    return mExitCode;
}

CWinApp* AfxGetApp()
{
    ui::ProgramProcess* process = ui::CurrentProcess();
    return process == nullptr ? nullptr : dynamic_cast<CWinApp*>(process->GetApp());
}

HandleMap& AfxHandles()
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        // Window objects cannot work without the application's handle map, so this ends the
        // process instead of returning.
        std::fprintf(stderr, "mfc: a window object used outside a class-library program\n");
        std::abort();
    }
    return app->Handles();
}

HINSTANCE AfxGetResourceHandle()
{
    CWinApp* app = AfxGetApp();
    // A module set through AfxSetResourceHandle wins over the program's own instance.
    if (app != nullptr && app->mResourceHandle != nullptr) {
        return app->mResourceHandle;
    }
    ui::ProgramProcess* process = ui::CurrentProcess();
    return process == nullptr ? nullptr : process->Instance();
}

void AfxSetResourceHandle(HINSTANCE module)
{
    if (CWinApp* app = AfxGetApp()) {
        app->mResourceHandle = module;
    }
}

int AfxMessageBox(const char* text, UINT type)
{
    CWinApp* app = AfxGetApp();
    const HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
    return ui::MessageBox(owner, text, app == nullptr ? "" : app->m_pszAppName.Str().c_str(), type);
}

void CWinApp::DoWaitCursor(int code)
{
    // Every call is recorded, even an end with no open begin, but the depth never drops below
    // zero. For example, begin, end, end gives three entries and a depth of 0.
    mWaitCursorCalls.push_back(code > 0 ? WaitCursor::Begin : code < 0 ? WaitCursor::End : WaitCursor::Restore);
    if (code > 0) {
        ++mWaitCursorDepth;
    } else if (code < 0 && mWaitCursorDepth > 0) {
        --mWaitCursorDepth;
    }
}

namespace {
void WaitCursor(int code)
{
    if (CWinApp* app = AfxGetApp()) {
        app->DoWaitCursor(code);
    }
}
} // namespace

void CCmdTarget::BeginWaitCursor() { WaitCursor(1); }
void CCmdTarget::RestoreWaitCursor() { WaitCursor(0); }
void CCmdTarget::EndWaitCursor() { WaitCursor(-1); }

} // namespace mfc
