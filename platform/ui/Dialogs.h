#pragma once
// Dialogs from templates, modal and modeless, and the dialog manager: Tab
// and Shift+Tab along the tab stops of the top-level dialog (entering control
// containers), Enter for the default push button, Esc for IDCANCEL.

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

#include <functional>

namespace ui {

using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

// WM_INITDIALOG comes first (true: the focus goes to the first tab stop),
// then the show, through the position hook, when the template is visible.
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
// Runs the dialog modally: the owner is disabled meanwhile; answers
// EndDialog's value, or -1 at once for a template that is missing.
intptr_t DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM param);
intptr_t DialogBoxParam(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, intptr_t result);

// The modal loop of a window: each message goes to `preTranslate` (true:
// taken), then the dialog manager, then its window, until `done` holds.
// WM_KICKIDLE goes to the window once each time its queue runs empty after
// handling messages.
void RunModalLoop(HWND window, const std::function<bool(MSG&)>& preTranslate, const std::function<bool()>& done);

BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, RECT* rect);
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int32_t id);
BOOL SetDlgItemText(HWND dialog, int32_t id, const char* text);
UINT GetDlgItemText(HWND dialog, int32_t id, char* text, int32_t size);
LRESULT SendDlgItemMessage(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui
