#pragma once
// Message boxes: modal and recorded. The responder answers at once with the
// default button, or as a test queued, or holds the box for virtual time
// while the nested loop dispatches messages and timers fire.

#include "platform/ui/Types.h"

namespace ui {

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_USERICON = 0x80;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;

struct MSGBOXPARAMS {
    UINT cbSize = sizeof(MSGBOXPARAMS);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    const char* lpszText = nullptr;
    const char* lpszCaption = nullptr;
    DWORD dwStyle = 0;
    // The icon's id in hInstance's module, with MB_USERICON.
    uintptr_t lpszIcon = 0;
    uintptr_t dwContextHelpId = 0;
    void* lpfnMsgBoxCallback = nullptr;
    DWORD dwLanguageId = 0;
};

int32_t MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// A box with the module's icon (a missing one shows none) in the given language.
int32_t MessageBoxIndirect(const MSGBOXPARAMS* params);
// The button a box of this type answers by default.
int32_t DefaultMessageBoxAnswer(UINT type);

} // namespace ui
