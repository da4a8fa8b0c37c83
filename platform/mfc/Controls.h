/*
 * Gives each predefined control a class that adds no state of its own. Each method packs its
 * arguments into the control's message and sends it to the wrapped window through SendMessage,
 * then casts the LRESULT back to the caller's type. Where a control needs a structure (tab items,
 * tool infos), the structure is built on the stack and its address goes in lParam for the length
 * of the send.
 */
#pragma once
// The control classes: thin objects over the predefined controls.

#include "platform/mfc/Wnd.h"

namespace mfc {

class CStatic : public CWnd {
public:
    // Returns the image handle the control answered with, as a HANDLE.
    HANDLE SetBitmap(HANDLE bitmap) { return reinterpret_cast<HANDLE>(SendMessage(STM_SETIMAGE, 0, reinterpret_cast<LPARAM>(bitmap))); }
};

class CButton : public CWnd {
public:
    int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
    // Masks the window style down to the button-type bits, dropping the other style flags.
    UINT GetButtonStyle() const { return UINT(GetStyle() & BS_TYPEMASK); }
};

class CEdit : public CWnd {
public:
    void LimitText(int bytes) { SendMessage(EM_LIMITTEXT, WPARAM(bytes)); }
    // Start goes in wParam and end in lParam, each as a signed value.
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, WPARAM(intptr_t(start)), end); }
};

class CComboBox : public CWnd {
public:
    int AddString(const char* text) { return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(intptr_t(index)))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    intptr_t GetItemData(int index) const { return SendMessage(CB_GETITEMDATA, WPARAM(intptr_t(index))); }
    int SetItemData(int index, intptr_t data) { return int(SendMessage(CB_SETITEMDATA, WPARAM(intptr_t(index)), data)); }
};

class CSliderCtrl : public CWnd {
public:
    int GetPos() const { return int(SendMessage(TBM_GETPOS)); }
    // TRUE in wParam asks for a redraw, and the position travels in lParam.
    void SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE)
    {
        // MAKELPARAM puts the minimum in the low word and the maximum in the high word. Each is
        // cut to 16 bits first, so 70000 arrives as 4464.
        SendMessage(TBM_SETRANGE, WPARAM(redraw), MAKELPARAM(WORD(minimum), WORD(maximum)));
    }
    // Unlike SetRange, these pass the full int value in lParam, so they are not cut to 16 bits.
    void SetRangeMin(int minimum, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, WPARAM(redraw), minimum); }
    void SetRangeMax(int maximum, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum); }
    void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, WPARAM(frequency)); }
    BOOL SetTic(int position) { return BOOL(SendMessage(TBM_SETTIC, 0, position)); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, WPARAM(redraw)); }
    int GetNumTics() const { return int(SendMessage(TBM_GETNUMTICS)); }
    int SetPageSize(int size) { return int(SendMessage(TBM_SETPAGESIZE, 0, size)); }
};

class CSpinButtonCtrl : public CWnd {
public:
    // The upper limit goes in the low word and the lower limit in the high word, the reverse of
    // the slider's SetRange.
    void SetRange(int16_t lower, int16_t upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(WORD(upper), WORD(lower))); }
    // The 32-bit form carries lower in wParam and upper in lParam without packing.
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, WPARAM(intptr_t(lower)), upper); }
    int SetPos(int position) { return int(SendMessage(UDM_SETPOS32, 0, position)); }
    int GetPos() const { return int(SendMessage(UDM_GETPOS32)); }
    // Turns the buddy handle the control answers with into a CWnd through FromHandle. The new
    // buddy is dereferenced, so it must not be null.
    CWnd* SetBuddy(CWnd* buddy) { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy->m_hWnd)))); }
};

class CTabCtrl : public CWnd {
public:
    int InsertItem(int index, const char* text)
    {
        TCITEM item;
        // Only TCIF_TEXT is set in the mask, so the control reads nothing but pszText from the
        // item.
        item.mask = TCIF_TEXT;
        item.pszText = text;
        return int(SendMessage(TCM_INSERTITEM, WPARAM(intptr_t(index)), reinterpret_cast<LPARAM>(&item)));
    }
    int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(TCM_SETCURSEL, WPARAM(intptr_t(index)))); }
    int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT)); }
};

class CToolTipCtrl : public CWnd {
public:
    // A popup with an empty rectangle and id 0, owned by parent.
    BOOL Create(CWnd* parent) { return CreateEx(0, "tooltips_class32", "", WS_POPUP, RECT{}, parent, 0); }
    BOOL AddTool(CWnd* window, const char* text, const RECT* rect = nullptr, uintptr_t id = 0)
    {
        TOOLINFO info;
        info.hwnd = window->m_hWnd;
        info.uId = id;
        info.lpszText = text;
        // The rectangle is copied only when given. Otherwise info.rect stays as TOOLINFO's
        // construction left it.
        if (rect != nullptr) {
            info.rect = *rect;
        }
        return BOOL(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
    }
    void UpdateTipText(const char* text, CWnd* window, uintptr_t id = 0)
    {
        TOOLINFO info;
        // The tool is found by window and id, so these must match the ones given to AddTool.
        info.hwnd = window->m_hWnd;
        info.uId = id;
        info.lpszText = text;
        SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
    }
    // Passes the message's address for the tooltip to see mouse traffic meant for its tools.
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL on) { SendMessage(TTM_ACTIVATE, WPARAM(on)); }
    int GetToolCount() const { return int(SendMessage(TTM_GETTOOLCOUNT)); }
};

} // namespace mfc
