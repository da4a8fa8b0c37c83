#pragma once
// An edit with its own background and text colours; it owns its brush.

#include "platform/mfc/Controls.h"
#include "platform/mfc/GdiClasses.h"

namespace panel {

class CColorEdit : public mfc::CEdit {
public:
    CColorEdit();

    void SetBackColor(ui::COLORREF colour);
    void SetForeColor(ui::COLORREF colour);
    // Writable turns the background white; read-only keeps the colour it has.
    void SetReadOnly(bool readOnly);

    ui::COLORREF BackColor() const { return mBackColor; }
    ui::COLORREF ForeColor() const { return mTextColor; }

private:
    void Redraw();

    mfc::CBrush mBrush;
    ui::COLORREF mBackColor;
    ui::COLORREF mTextColor = 0;
};

} // namespace panel
