#pragma once
// Dialogs of the class library: a template of the program's resources (or
// one in code), the data exchange between members and controls, and the
// modal run, whose loop offers each message to PreTranslateMessage first.

#include "platform/mfc/Wnd.h"
#include "platform/ui/Resources.h"

namespace mfc {

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    HWND PrepareCtrl(int id);
    // A value did not validate: the exchange stops, UpdateData answers FALSE.
    void Fail() { mFailed = true; }
    bool Failed() const { return mFailed; }
    HWND LastControl() const { return mLastControl; }

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;

private:
    bool mFailed = false;
    HWND mLastControl = nullptr;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
// Sets the edit's limit; on saving, a longer text fails.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_Slider(CDataExchange* dx, int id, int& position);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr) : m_nIDHelp(templateId), mTemplateId(templateId), mParent(parent) {}
    // A template held in code rather than in the resources.
    void SetTemplate(const DialogTemplate& dialog) { mTemplate = dialog; }

    virtual intptr_t DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(intptr_t result);

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* update) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp;

protected:
    // The template this dialog is made from; nullptr when there is none.
    const DialogTemplate* Template();
    BOOL CreateFrom(const DialogTemplate* dialog, HWND parent);
    // Runs the modal loop until EndDialog; the window is shown on entry.
    intptr_t RunModal(HWND owner);

    UINT mTemplateId;
    CWnd* mParent;
    std::optional<DialogTemplate> mTemplate;
    std::optional<intptr_t> mModalResult;
};

intptr_t AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace mfc
