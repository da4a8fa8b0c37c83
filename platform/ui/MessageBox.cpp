/*
 * Records each message box on the caller's desktop and picks its answer from a queued test
 * response or from the type's default button. A response with a hold keeps the box up: the owner's
 * top-level window is disabled, and messages are pumped until the held time has passed on the tick
 * clock.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/ModalOwner.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

namespace ui {

int32_t DefaultMessageBoxAnswer(UINT type)
{
    // Bits 0xF00 pick the default button and bits 0xF pick the button set. For example,
    // MB_YESNOCANCEL | MB_DEFBUTTON2 (0x103) gives IDNO, and MB_OK or an unknown set gives IDOK.
    const UINT second = (type & 0xF00) == MB_DEFBUTTON2 ? 1 : (type & 0xF00) == MB_DEFBUTTON3 ? 2 : 0;
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return second == 2 ? IDIGNORE : second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
        return second == 2 ? IDCANCEL : second ? IDNO : IDYES;
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return second ? IDCANCEL : IDRETRY;
    default:
        return IDOK;
    }
}

namespace {

int32_t ShowBox(HWND owner, const char* text, const char* caption, UINT type, HICON icon, DWORD language)
{
    ProgramProcess& process = CallerProcess("MessageBox");
    Desktop& desktop = process.GetDesktop();
    MessageBoxAnswer response;
    if (!desktop.Records().boxAnswers.empty()) {
        response = desktop.Records().boxAnswers.front();
        desktop.Records().boxAnswers.pop_front();
    }
    // A response whose answer is 0 falls back to the default button.
    const int32_t answer = response.answer != 0 ? response.answer : DefaultMessageBoxAnswer(type);
    desktop.Records().boxes.push_back(
        MessageBoxRecord{text == nullptr ? "" : text, caption == nullptr ? "Error" : caption, type, process.Id(), answer, icon, language, owner});
    // The box is recorded before any hold, and without a hold the owner is never disabled.
    if (response.holdMilliseconds == 0) {
        return answer;
    }
    ModalOwner held(owner);
    // The box's own loop: messages are dispatched while it is up.
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD held = GetTickCount() - start;
        if (held >= response.holdMilliseconds) {
            break;
        }
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit is posted again so that the caller's own loop still sees it; it also
                // ends the hold early.
                PostQuitMessage(int32_t(msg.wParam));
                break;
            }
            DispatchMessage(&msg);
            continue;
        }
        desktop.WaitMessageFor(response.holdMilliseconds - held);
    }
    held.End();
    return answer;
}

} // namespace

int32_t MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return ShowBox(owner, text, caption, type, nullptr, 0);
}

int32_t MessageBoxIndirect(const MSGBOXPARAMS* params)
{
    if (params == nullptr || params->cbSize != sizeof(MSGBOXPARAMS)) {
        return 0;
    }
    const HICON icon = (params->dwStyle & MB_USERICON) ? LoadIcon(params->hInstance, UINT(params->lpszIcon)) : nullptr;
    return ShowBox(params->hwndOwner, params->lpszText, params->lpszCaption, params->dwStyle, icon, params->dwLanguageId);
}

} // namespace ui
