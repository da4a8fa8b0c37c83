/*
 * Runs a font chooser as a modal dialog driven by a scripted sequence of user turns. ChooseFont
 * checks the CHOOSEFONT, picks the built-in or the caller's template, and runs ChooserProc through
 * DialogBoxIndirectParam with the CHOOSEFONT as its init parameter. On WM_INITDIALOG the procedure
 * registers that CHOOSEFONT in a per-thread map keyed by the dialog, fills the face list and posts
 * itself a turn message. The turn takes the next FontChoice from the desktop's records and presses
 * a button; OK writes the face and point size back before ending the dialog.
 */
#include "platform/ui/FontChooser.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

#include <cstring>
#include <map>

namespace ui {

namespace {

// The scripted user's turn, posted once the chooser is up.
constexpr UINT kScriptedTurn = 0x310;

// The CDERR code of this thread's last ChooseFont call; 0 after success or cancel.
thread_local DWORD gLastError = 0;
// The running choosers of this UI thread.
thread_local std::map<HWND, CHOOSEFONT*> gChoosers;

// Positions and sizes are in dialog units, every item is made visible, and cmb1 is the list
// SelectedFace reads.
DialogTemplate OwnTemplate()
{
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    dialog.cx = 200;
    dialog.cy = 140;
    dialog.caption = "Font";
    const auto item = [](const char* className, const char* text, int32_t id, DWORD style, int16_t x, int16_t y, int16_t cx,
                         int16_t cy) { return DialogItem{className, text, id, style | WS_VISIBLE, 0, x, y, cx, cy}; };
    dialog.items = {
        item("STATIC", "&Font:", 1088, 0, 8, 7, 40, 8),
        item("COMBOBOX", "", cmb1, CBS_SIMPLE | CBS_SORT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 7, 16, 121, 76),
        item("BUTTON", "Sample", 1073, BS_GROUPBOX, 7, 92, 122, 43),
        item("STATIC", "AaBbYyZz", stc5, 0, 16, 104, 103, 25),
        item("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 147, 16, 45, 14),
        item("BUTTON", "Cancel", IDCANCEL, WS_TABSTOP, 147, 32, 45, 14),
    };
    return dialog;
}

CHOOSEFONT* ChoiceOf(HWND hwnd)
{
    auto found = gChoosers.find(hwnd);
    return found == gChoosers.end() ? nullptr : found->second;
}

std::string SelectedFace(HWND hwnd)
{
    const HWND list = GetDlgItem(hwnd, cmb1);
    const LRESULT selection = SendMessage(list, CB_GETCURSEL, 0, 0);
    const LRESULT length = SendMessage(list, CB_GETLBTEXTLEN, WPARAM(selection), 0);
    // No selection gives a negative index, and an empty face results, the same as for a length
    // error.
    if (selection < 0 || length < 0) {
        return {};
    }
    // One extra byte for the terminator the list writes, trimmed off afterwards.
    std::string face(size_t(length) + 1, '\0');
    SendMessage(list, CB_GETLBTEXT, WPARAM(selection), reinterpret_cast<LPARAM>(face.data()));
    face.resize(size_t(length));
    return face;
}

void FillFaces(HWND hwnd, const CHOOSEFONT& choice)
{
    const HWND list = GetDlgItem(hwnd, cmb1);
    if (list == nullptr) {
        return;
    }
    for (const std::string& face : InstalledFaces()) {
        SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
    }
    if ((choice.Flags & CF_INITTOLOGFONTSTRUCT) && choice.lpLogFont != nullptr) {
        const LRESULT at = SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(intptr_t(-1)),
                                       reinterpret_cast<LPARAM>(choice.lpLogFont->lfFaceName));
        SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
    }
}

void Press(HWND hwnd, int32_t button)
{
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(WORD(button), BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, button)));
}

// The user's turn: the pick, a look, the button; a chooser still up after
// OK (no face picked) is cancelled.
void TakeScriptedTurn(HWND hwnd)
{
    std::deque<FontChoice>& script = CallerDesktop("ChooseFont").Records().fontChoices;
    // An exhausted script means the user cancels.
    FontChoice turn{"", IDCANCEL, {}};
    if (!script.empty()) {
        turn = std::move(script.front());
        script.pop_front();
    }
    if (!turn.face.empty()) {
        const HWND list = GetDlgItem(hwnd, cmb1);
        const LRESULT at = SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(intptr_t(-1)), reinterpret_cast<LPARAM>(turn.face.c_str()));
        // A face not in the list is not picked, and the turn goes on to press its button.
        if (at >= 0) {
            SendMessage(list, WM_STANDIN_CHOOSE, WPARAM(at), 0);
        }
    }
    if (turn.look) {
        turn.look(hwnd);
    }
    Press(hwnd, turn.button);
    if (ChoiceOf(hwnd) != nullptr && turn.button != IDCANCEL) {
        Press(hwnd, IDCANCEL);
    }
}

intptr_t ChooserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the CHOOSEFONT ChooseFont passed. Registering it first lets the hook and the rest
    // of this procedure find it.
    if (message == WM_INITDIALOG) {
        auto* choice = reinterpret_cast<CHOOSEFONT*>(lParam);
        gChoosers[hwnd] = choice;
        FillFaces(hwnd, *choice);
        // Posted, so the turn runs from the modal loop after the dialog has been shown.
        PostMessage(hwnd, kScriptedTurn, 0, 0);
    }
    CHOOSEFONT* choice = ChoiceOf(hwnd);
    // Once the chooser has ended and left the map, every further message answers 0.
    if (choice == nullptr) {
        return 0;
    }
    // The hook sees every message, and a nonzero answer takes the message. WM_INITDIALOG is the
    // exception: it is still answered TRUE below, so the focus goes to the first tab stop.
    if ((choice->Flags & CF_ENABLEHOOK) && choice->lpfnHook != nullptr) {
        const uintptr_t hooked = choice->lpfnHook(hwnd, message, wParam, lParam);
        if (hooked != 0 && message != WM_INITDIALOG) {
            return intptr_t(hooked);
        }
    }
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case kScriptedTurn:
        TakeScriptedTurn(hwnd);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) {
            return 0;
        }
        if (LOWORD(wParam) == IDOK) {
            const std::string face = SelectedFace(hwnd);
            if (face.empty() || choice->lpLogFont == nullptr) {
                // The platform asks for a face and stays up.
                return TRUE;
            }
            LOGFONT& font = *choice->lpLogFont;
            // Without CF_INITTOLOGFONTSTRUCT the caller's LOGFONT starts from zeros, so lfHeight
            // is 0 and the point size comes out 0.
            if (!(choice->Flags & CF_INITTOLOGFONTSTRUCT)) {
                font = LOGFONT{};
            }
            // Clearing the name, then copying one byte short, keeps it zero-terminated and cuts
            // off a longer face.
            std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
            std::strncpy(font.lfFaceName, face.c_str(), sizeof font.lfFaceName - 1);
            // Tenths of a point at 96 pixels per inch: an lfHeight of -16 gives 16 * 720 / 96 =
            // 120, that is 12 points.
            choice->iPointSize = (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 720 / 96;
            // Leaving the map before EndDialog is what TakeScriptedTurn checks to see that the
            // chooser closed.
            gChoosers.erase(hwnd);
            EndDialog(hwnd, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            gChoosers.erase(hwnd);
            EndDialog(hwnd, IDCANCEL);
            return TRUE;
        }
        return 0;
    case WM_NCDESTROY:
        gChoosers.erase(hwnd);
        return 0;
    default:
        return 0;
    }
}

} // namespace

BOOL ChooseFont(CHOOSEFONT* choice)
{
    gLastError = 0;
    if (choice == nullptr || choice->lStructSize != sizeof(CHOOSEFONT)) {
        gLastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // Built on the first call and shared by all later ones.
    static const DialogTemplate own = OwnTemplate();
    const DialogTemplate* dialog = &own;
    if (choice->Flags & CF_ENABLETEMPLATE) {
        if (choice->lpTemplateName == nullptr) {
            gLastError = CDERR_NOTEMPLATE;
            return FALSE;
        }
        dialog = FindDialogTemplate(choice->hInstance, std::string(choice->lpTemplateName));
        if (dialog == nullptr) {
            gLastError = CDERR_FINDRESFAILURE;
            return FALSE;
        }
    }
    const intptr_t result = DialogBoxIndirectParam(choice->hInstance, dialog, choice->hwndOwner, ChooserProc,
                                                   reinterpret_cast<LPARAM>(choice));
    // Only IDOK gives TRUE. Cancel and a dialog that could not be created (-1) both give FALSE,
    // the latter with the error left at 0.
    return result == IDOK ? TRUE : FALSE;
}

DWORD CommDlgExtendedError()
{
    return gLastError;
}

} // namespace ui
