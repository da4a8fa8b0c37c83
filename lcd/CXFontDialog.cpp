/*
 * Extends the system font chooser with a dialog template and a hook. The constructor records the
 * newest dialog in a thread-local pointer that FontDialogHook reads, and DoModal installs the hook
 * and template, so a dialog must be constructed before it is shown. When the chooser opens, the
 * hook removes face entries that the filter flags reject, using metrics measured through the
 * sample control. It then makes sure an entry is selected and shows or hides the monospaced label,
 * and each later selection change updates the label. OK copies the chosen face's charset, pitch
 * and height into the mSel fields; Cancel zeroes them.
 */
#include "lcd/CXFontDialog.h"

#include "platform/mfc/WinApp.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

#include <cstring>

namespace lcd {

namespace {

// The dialog the hook serves: the one made last. Each program's process has
// one user-interface thread here, so the thread's pointer is the process's.
thread_local CXFontDialog* gServed = nullptr;

// The entry's text; false when there is none or it cannot be a face name.
bool EntryText(HWND list, int32_t index, char (&face)[32])
{
    // CB_ERR is negative, and a text needing more than 31 bytes plus its terminator is refused, so
    // the face buffer is never overrun.
    const LRESULT length = ui::SendMessage(list, CB_GETLBTEXTLEN, WPARAM(intptr_t(index)), 0);
    if (length < 0 || size_t(length) >= sizeof face) {
        return false;
    }
    ui::SendMessage(list, CB_GETLBTEXT, WPARAM(intptr_t(index)), reinterpret_cast<LPARAM>(face));
    return true;
}

bool Filtered(int32_t flags, const TEXTMETRIC& metrics)
{
    const bool symbol = metrics.tmCharSet == SYMBOL_CHARSET;
    const bool proportional = (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
    // True means remove the entry. In TEXTMETRIC a set TMPF_FIXED_PITCH bit marks a variable-pitch
    // font, so with kKeepMonospacedFaces a face with that bit set is removed.
    return ((flags & kKeepSymbolFaces) && !symbol) || ((flags & kRemoveSymbolFaces) && symbol) ||
           ((flags & kKeepMonospacedFaces) && proportional) || ((flags & kKeepProportionalFaces) && !proportional);
}

void Initialise(CXFontDialog& self, HWND dialog)
{
    ui::SetWindowText(dialog, static_cast<const char*>(self.mCaption));
    const HWND list = ui::GetDlgItem(dialog, cmb1);
    if (list == nullptr) {
        return;
    }
    if (self.mFilterFlags != 0) {
        // Walks from the last entry back, so removing one never shifts the entries still to be
        // visited.
        for (int32_t i = int32_t(ui::SendMessage(list, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i) {
            TEXTMETRIC metrics;
            char face[32] = {};
            if (!CXFontDialog::GetFaceMetrics(dialog, i, &metrics) || !EntryText(list, i, face)) {
                continue;
            }
            if (Filtered(self.mFilterFlags, metrics)) {
                CXFontDialog::RemoveFaceEntry(list, face);
            }
        }
    }
    LRESULT selection = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
    if (selection < 0) {
        // Nothing left: no selection, and the label stays hidden.
        if (ui::SendMessage(list, CB_GETCOUNT, 0, 0) <= 0) {
            return;
        }
        // Sending the notification makes the dialog, and this hook, handle it as a user's choice
        // of the first entry.
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
        ui::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(WORD(cmb1), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        selection = 0;
    }
    ui::SendMessage(list, CB_SETTOPINDEX, WPARAM(selection), 0);
    CXFontDialog::ShowMonospacedState(dialog, int32_t(selection));
}

void TakeSelection(CXFontDialog& self, HWND dialog)
{
    // Cleared first, so a failed read leaves all three at 0.
    self.mSelCharSet = 0;
    self.mSelPitchAndFamily = 0;
    self.mSelHeight = 0;
    const LRESULT selection = ui::SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0);
    TEXTMETRIC metrics;
    if (selection >= 0 && CXFontDialog::GetFaceMetrics(dialog, int32_t(selection), &metrics)) {
        self.mSelCharSet = metrics.tmCharSet;
        self.mSelPitchAndFamily = metrics.tmPitchAndFamily;
        self.mSelHeight = metrics.tmHeight;
    }
}

} // namespace

CXFontDialog::CXFontDialog(const LOGFONT* initial, DWORD flags, HDC printer, CWnd* parent)
    : CFontDialog(initial, flags, printer, parent)
{
    // The newest dialog takes over the hook's pointer.
    gServed = this;
    OnMessage(kShowMonospaced, [this](WPARAM show, LPARAM) {
        // The default handling runs first; the label is shown or hidden afterwards.
        Default();
        if (HWND label = ui::GetDlgItem(m_hWnd, kMonospacedLabel)) {
            ui::ShowWindow(label, show != 0 ? SW_SHOW : SW_HIDE);
        }
        return LRESULT(0);
    });
    OnMessage(WM_CTLCOLORSTATIC, [this](WPARAM dc, LPARAM control) {
        // The default brush is kept; only the label's text is turned blue.
        const LRESULT brush = Default();
        if (ui::GetDlgCtrlID(reinterpret_cast<HWND>(control)) == kMonospacedLabel) {
            ui::SetTextColor(reinterpret_cast<HDC>(dc), RGB(0, 0, 255));
        }
        return brush;
    });
}

CXFontDialog::~CXFontDialog()
{
    // Cleared only when this dialog is still the served one, so destroying an older dialog leaves
    // a newer one hooked.
    if (gServed == this) {
        gServed = nullptr;
    }
}

intptr_t CXFontDialog::DoModal()
{
    // The template is taken from the resource handle current at the time of the call.
    m_cf.Flags |= CF_ENABLEHOOK | CF_ENABLETEMPLATE;
    m_cf.hInstance = mfc::AfxGetResourceHandle();
    m_cf.lpTemplateName = kFontTemplate;
    m_cf.lpfnHook = FontDialogHook;
    return CFontDialog::DoModal();
}

int32_t CXFontDialog::GetFaceMetrics(HWND dialog, int32_t index, TEXTMETRIC* metrics)
{
    if (metrics == nullptr) {
        return 0;
    }
    *metrics = TEXTMETRIC{};
    const HWND list = ui::GetDlgItem(dialog, cmb1);
    const HWND sample = ui::GetDlgItem(dialog, stc5);
    LOGFONT font;
    // A temporary font of the entry's face is made and selected into the sample control's context
    // to read its metrics. It is then deselected and deleted in reverse order. Any failure returns
    // 0 with the metrics left zeroed.
    if (list == nullptr || sample == nullptr || !EntryText(list, index, font.lfFaceName)) {
        return 0;
    }
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const HFONT made = ui::CreateFontIndirect(&font);
    if (made == nullptr) {
        return 0;
    }
    const HDC dc = ui::GetDC(sample);
    if (dc == nullptr) {
        ui::DeleteObject(ToObject(made));
        return 0;
    }
    const HGDIOBJ previous = ui::SelectObject(dc, ToObject(made));
    const BOOL read = ui::GetTextMetrics(dc, metrics);
    ui::SelectObject(dc, previous);
    ui::ReleaseDC(sample, dc);
    ui::DeleteObject(ToObject(made));
    return read ? 1 : 0;
}

int32_t CXFontDialog::IsFaceMonospaced(HWND dialog, const char* face)
{
    const HWND list = ui::GetDlgItem(dialog, cmb1);
    if (list == nullptr || face == nullptr) {
        return 0;
    }
    // A start index of -1 searches the whole list.
    const LRESULT index = ui::SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(intptr_t(-1)), reinterpret_cast<LPARAM>(face));
    TEXTMETRIC metrics;
    // Unknown metrics say nothing of the pitch.
    if (index < 0 || !GetFaceMetrics(dialog, int32_t(index), &metrics)) {
        return 0;
    }
    // A clear bit means fixed pitch, as in Filtered.
    return (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0 ? 1 : 0;
}

bool CXFontDialog::RemoveFaceEntry(HWND list, const char* face)
{
    if (list == nullptr || face == nullptr) {
        return false;
    }
    const LRESULT index = ui::SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(intptr_t(-1)), reinterpret_cast<LPARAM>(face));
    return index >= 0 && ui::SendMessage(list, CB_DELETESTRING, WPARAM(index), 0) != CB_ERR;
}

void CXFontDialog::ShowMonospacedState(HWND dialog, int32_t index)
{
    char face[32] = {};
    if (!EntryText(ui::GetDlgItem(dialog, cmb1), index, face)) {
        return;
    }
    ui::SendMessage(dialog, kShowMonospaced, WPARAM(IsFaceMonospaced(dialog, face)), 0);
}

uintptr_t FontDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // With no dialog served, the hook does nothing.
    CXFontDialog* self = gServed;
    if (self == nullptr) {
        return 0;
    }
    if (message == WM_INITDIALOG) {
        Initialise(*self, dialog);
    } else if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        const LRESULT selection = ui::SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0);
        if (selection >= 0) {
            CXFontDialog::ShowMonospacedState(dialog, int32_t(selection));
        }
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
        TakeSelection(*self, dialog);
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
        self->mSelCharSet = 0;
        self->mSelPitchAndFamily = 0;
        self->mSelHeight = 0;
    }
    // Returning 0 lets the default dialog procedure handle every message as well.
    return 0;
}

} // namespace lcd
