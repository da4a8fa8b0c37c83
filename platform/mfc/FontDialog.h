#pragma once
// The class library's font dialog over the system's font chooser. The
// dialog's object takes the chooser's messages from its initialisation on, so
// that its own handlers see them first; OK and Cancel go on to the chooser.
// A hook set in m_cf (with CF_ENABLEHOOK) is called as the chooser's.

#include "platform/mfc/Dialog.h"
#include "platform/ui/FontChooser.h"

namespace mfc {

class CFontDialog : public CDialog {
public:
    explicit CFontDialog(const LOGFONT* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS, HDC printer = nullptr,
                         CWnd* parent = nullptr);

    intptr_t DoModal() override;
    void OnOK() override;
    void OnCancel() override;

    CString GetFaceName() const { return CString(m_lf.lfFaceName); }
    // Tenths of a point.
    int GetSize() const { return m_cf.iPointSize; }
    void GetCurrentFont(LOGFONT* font) const { *font = m_lf; }

    CHOOSEFONT m_cf;
    LOGFONT m_lf;
};

} // namespace mfc
