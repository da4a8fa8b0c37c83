#pragma once
// A static text with its own background and text colours; it owns its brush.

#include "platform/mfc/Controls.h"
#include "platform/mfc/GdiClasses.h"

namespace panel {

class CColorStatic : public mfc::CStatic {
public:
    CColorStatic();

    void SetBackColor(ui::COLORREF colour);
    void SetForeColor(ui::COLORREF colour);

    ui::COLORREF BackColor() const { return mBackColor; }
    ui::COLORREF ForeColor() const { return mTextColor; }

private:
    void Redraw();

    mfc::CBrush mBrush;
    ui::COLORREF mBackColor;
    ui::COLORREF mTextColor = 0;
};

} // namespace panel
