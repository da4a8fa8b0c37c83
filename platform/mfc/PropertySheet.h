#pragma once
// Property sheets: a tab control over the pages, and OK, Cancel, Apply and
// Help along the bottom (equal widths, 6 pixels apart, right-aligned 6
// pixels from the client edge; Apply disabled, Help hidden unless the sheet
// has help). Page 0 is created with the
// sheet, the others at their first activation.

#include "platform/mfc/Dialog.h"

#include <vector>

namespace mfc {

inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId) : CDialog(templateId) {}
    // TRUE lets the page be shown; FALSE keeps the old page.
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    virtual BOOL OnApply() { return TRUE; }
    void OnOK() override {}
    void OnCancel() override {}
    void SetModified(BOOL changed = TRUE);
    void CancelToClose();

    BOOL mActive = FALSE;
    CPropertySheet* mSheet = nullptr;
};

class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const char* caption = "", CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return int(mPages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return mActive; }
    // Inside a switch it runs after the switch.
    BOOL SetActivePage(int index);
    CWnd* GetTabControl() { return &mTabs; }

    intptr_t DoModal() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The sheet's own buttons are its business, not a dialog's OK and Cancel.
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* update) override { return CWnd::OnCmdMsg(id, code, update); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CString m_strCaption;
    // Only a sheet with help shows its Help button (and so tabs to it).
    bool mHasHelp = false;
    // The modal run may leave the window hidden (see the position hook).
    bool mCancelToClose = false;

private:
    DialogTemplate SheetTemplate() const;
    bool SwitchTo(int index);
    void Activate(int index);
    void KeepTheFocusOnAControl();

    std::vector<CPropertyPage*> mPages;
    int mActive = 0;
    bool mSwitching = false;
    std::optional<int> mDeferred;
    CWnd mTabs;
    RECT mPageArea;
};

} // namespace mfc
