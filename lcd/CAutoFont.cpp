/*
 * Keeps a LOGFONT and rebuilds the GDI font from it each time a setter changes a field. The
 * setters return the previous value, except the C-string face setter, which returns the stored
 * face. The constructor starts from height -12, weight 400, and creates the font at once. A colour
 * is always remembered, and it is applied immediately only when a device context has been given.
 */
#include "lcd/CAutoFont.h"

#include <cstring>

namespace lcd {

CAutoFont::CAutoFont()
{
    mLogFont.lfHeight = -12;
    mLogFont.lfWeight = 400;
    mLogFont.lfQuality = 2;
    mLogFont.lfPitchAndFamily = 0x12;
    std::strcpy(mLogFont.lfFaceName, "Times New Roman");
    CreateFontIndirect(&mLogFont);
}

void CAutoFont::Recreate()
{
    // The old GDI object is released before a new one is made from the updated description.
    DeleteObject();
    CreateFontIndirect(&mLogFont);
}

LONG CAutoFont::SetHeight(LONG height)
{
    const LONG previous = mLogFont.lfHeight;
    mLogFont.lfHeight = height;
    Recreate();
    return previous;
}

BYTE CAutoFont::SetPitchAndFamily(BYTE value)
{
    const BYTE previous = mLogFont.lfPitchAndFamily;
    mLogFont.lfPitchAndFamily = value;
    Recreate();
    return previous;
}

const char* CAutoFont::SetFaceName(const char* face)
{
    constexpr size_t kKept = sizeof(mLogFont.lfFaceName) - 1;
    // A null face gives an empty name. Because the copy is zero-filled, the stored name stays
    // terminated at any length.
    const size_t length = face == nullptr ? 0 : strnlen(face, sizeof(mLogFont.lfFaceName));
    const size_t kept = length < kKept ? length : kKept;
    char copy[sizeof(mLogFont.lfFaceName)] = {};
    if (kept > 0) {
        std::memcpy(copy, face, kept);
    }
    std::memcpy(mLogFont.lfFaceName, copy, sizeof(copy));
    Recreate();
    return mLogFont.lfFaceName;
}

mfc::CString CAutoFont::SetFaceName(const mfc::CString& face)
{
    const mfc::CString previous(mLogFont.lfFaceName);
    SetFaceName(static_cast<const char*>(face));
    return previous;
}

void CAutoFont::SetFontColor(COLORREF colour)
{
    mColor = colour;
    if (mDC != nullptr) {
        SetTextColor(mDC, colour);
    }
}

} // namespace lcd
