#pragma once
// A font that keeps its description and is made again whenever one attribute
// changes, and that can colour the text of a device context it is given.

#include "platform/mfc/CString.h"
#include "platform/mfc/GdiClasses.h"
#include "platform/ui/Gdi.h"

namespace lcd {

using namespace ui;

class CAutoFont : public mfc::CFont {
public:
    CAutoFont();

    LONG SetHeight(LONG height);
    BYTE SetPitchAndFamily(BYTE value);
    // At most 31 characters are kept; the argument is never read past 32.
    const char* SetFaceName(const char* face);
    mfc::CString SetFaceName(const mfc::CString& face);
    LONG GetHeight() const { return mLogFont.lfHeight; }
    LONG GetWidth() const { return mLogFont.lfWidth; }
    const char* GetFaceName() const { return mLogFont.lfFaceName; }
    void SetFontColor(COLORREF colour);
    void SetDC(HDC dc) { mDC = dc; }

    LOGFONT mLogFont;
    COLORREF mColor = 0;
    HDC mDC = nullptr;

private:
    void Recreate();
};

} // namespace lcd
