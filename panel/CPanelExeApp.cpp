/*
 * Keeps the panel to a single instance. A named mutex marks the first process, and a later start
 * instead looks for the running panel's window and brings it forward. The search sends the private
 * probe message to each top-level window with a short timeout and takes the first window that
 * answers with the message's own number. The first instance reads a registry value it then
 * discards and runs the property sheet modally, marking it hidden when started with an 'H'
 * argument. InitInstance returns FALSE either way, so the application ends when the sheet does.
 */
#include "panel/CPanelExeApp.h"

#include "panel/CMyPropertySheet.h"
#include "panel/PanelSheetRun.h"
#include "panel/PanelIds.h"
#include "platform/ui/User.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"

namespace panel {

namespace {

struct Probe {
    ui::UINT message = 0;
    ui::HWND found = nullptr;
};

// Returning FALSE stops EnumWindows at the first window that echoes the probe. SMTO_ABORTIFHUNG
// and the timeout keep a hung window from stalling the search.
ui::BOOL ProbeWindow(ui::HWND hwnd, ui::LPARAM lParam)
{
    auto* probe = reinterpret_cast<Probe*>(lParam);
    uintptr_t answer = 0;
    if (ui::SendMessageTimeout(hwnd, probe->message, 0, 0, ui::SMTO_ABORTIFHUNG | ui::SMTO_BLOCK, kProbeMilliseconds,
                               &answer) != 0 &&
        answer == uintptr_t(probe->message)) {
        probe->found = hwnd;
        return ui::FALSE;
    }
    return ui::TRUE;
}

} // namespace

CPanelExeApp::CPanelExeApp(const PanelMessages& messages) : mMessages(messages)
{
    // The help command goes to the library's own handler; there is no other entry.
}

bool StartsHidden()
{
    // A single argument "Hidden" starts hidden; "hidden", or two arguments, do not.
    return ui::ArgumentCount() == 1 && ui::Argument(0)[0] == 'H';
}

void CPanelExeApp::ActivateRunningInstance()
{
    Probe probe{mMessages.mAreYouMeProbe, nullptr};
    ui::EnumWindows(ProbeWindow, reinterpret_cast<ui::LPARAM>(&probe));
    mFound = probe.found;
    if (mFound != nullptr) {
        ui::SetForegroundWindow(mFound);
        if (ui::IsIconic(mFound)) {
            ui::ShowWindow(mFound, ui::SW_RESTORE);
        }
    }
}

void CPanelExeApp::ReadDebugOnEntry()
{
    win32::HKEY key = nullptr;
    if (win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, kParamsKey, 0, win32::KEY_READ, &key) != win32::LSTATUS(win32::ERROR_SUCCESS)) {
        return;
    }
    // Nothing depends on the value.
    uint8_t value[100] = {};
    win32::DWORD size = sizeof value;
    win32::DWORD type = 0;
    win32::RegQueryValueEx(key, "DebugOnEntry", nullptr, &type, value, &size);
    win32::RegCloseKey(key);
}

ui::BOOL CPanelExeApp::InitInstance()
{
    mInstanceMutex = ui::CreateMutex(nullptr, ui::FALSE, kInstanceMutexName);
    const win32::DWORD error = win32::GetLastError();
    // Access denied also counts as another instance: the mutex exists but cannot be opened with
    // the requested access.
    if (error == ui::ERROR_ALREADY_EXISTS || error == win32::ERROR_ACCESS_DENIED) {
        ActivateRunningInstance();
        return ui::FALSE;
    }
    ReadDebugOnEntry();
    RunPanelSheet(*this, {}, mSheet, [](CMyPropertySheet& sheet) {
        if (StartsHidden()) {
            sheet.mVisible = false;
        }
    });
    return ui::FALSE;
}

} // namespace panel
