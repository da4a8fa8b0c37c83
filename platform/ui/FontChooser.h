#pragma once
// The system's font chooser, modal: its face list holds the installed faces,
// sorted, and answers the chosen face with the initial font's height. A
// program may give a template of its own (by name, in a resource module) and
// a hook that sees the chooser's messages before its own handling. Tests and
// the rig script the user's pick and button (DesktopRecords::fontChoices).

#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

namespace ui {

// Non-zero: the chooser skips its own handling of the message.
using LPCFHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSEFONT {
    DWORD lStructSize = sizeof(CHOOSEFONT);
    HWND hwndOwner = nullptr;
    HDC hDC = nullptr;
    LOGFONT* lpLogFont = nullptr;
    int32_t iPointSize = 0;
    DWORD Flags = 0;
    COLORREF rgbColors = 0;
    LPARAM lCustData = 0;
    LPCFHOOKPROC lpfnHook = nullptr;
    const char* lpTemplateName = nullptr;
    HINSTANCE hInstance = nullptr;
    char* lpszStyle = nullptr;
    WORD nFontType = 0;
    int32_t nSizeMin = 0;
    int32_t nSizeMax = 0;
};

inline constexpr DWORD CF_SCREENFONTS = 0x01;
inline constexpr DWORD CF_ENABLEHOOK = 0x08;
inline constexpr DWORD CF_ENABLETEMPLATE = 0x10;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x40;
inline constexpr DWORD CF_EFFECTS = 0x100;

// The chooser's controls, in its own template and in a program's.
inline constexpr int32_t cmb1 = 1136;
inline constexpr int32_t stc5 = 1092;

// Why the last ChooseFont failed; 0 after a cancel.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;

// TRUE when the user confirmed; the face then stands in *lpLogFont.
BOOL ChooseFont(CHOOSEFONT* choice);
DWORD CommDlgExtendedError();

} // namespace ui
