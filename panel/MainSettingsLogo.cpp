// The Settings page's logo, drawn over the page's background with white
// left transparent, and the bitmap-file loader.
#include "panel/MainSettings.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Resources.h"

namespace panel {

namespace {

// Where the logo stands, in dialog units, and its size in pixels.
constexpr ui::LONG kLogoX = 9;
constexpr ui::LONG kLogoY = 164;
constexpr int kLogoWidth = 223;
constexpr int kLogoHeight = 38;

} // namespace

void MainSettings::BuildTransparencyMask(mfc::CBitmap& logo, mfc::CBitmap& mask, ui::COLORREF transparent)
{
    ui::BITMAP size;
    if (logo.m_hObject == nullptr || logo.GetObject(sizeof size, &size) == 0) {
        return;
    }
    mask.DeleteObject();
    if (!mask.CreateBitmap(size.bmWidth, size.bmHeight, 1, 1, nullptr)) {
        return;
    }
    mfc::CMemoryDC image;
    mfc::CMemoryDC bits;
    image.CreateCompatibleDC(nullptr);
    bits.CreateCompatibleDC(nullptr);
    const ui::HGDIOBJ oldImage = image.SelectObject(&logo);
    const ui::HGDIOBJ oldBits = bits.SelectObject(&mask);
    if (transparent == 0) {
        transparent = ui::GetPixel(image, 0, 0);
    }
    // Colour to monochrome: the background colour becomes 1, the rest 0.
    image.SetBkColor(transparent);
    bits.BitBlt(0, 0, size.bmWidth, size.bmHeight, &image, 0, 0, ui::SRCCOPY);
    // Monochrome to colour: 1 becomes black, 0 white; the AND blackens the
    // transparent pixels of the logo.
    image.SetTextColor(ui::RGB(255, 255, 255));
    image.SetBkColor(ui::RGB(0, 0, 0));
    image.BitBlt(0, 0, size.bmWidth, size.bmHeight, &bits, 0, 0, ui::SRCAND);
    image.SelectObject(oldImage);
    bits.SelectObject(oldBits);
}

void MainSettings::PaintLogo()
{
    mfc::CPaintDC dc(this);
    if (mLogo.m_hObject == nullptr || mLogoMask.m_hObject == nullptr) {
        return;
    }
    ui::RECT at{kLogoX, kLogoY, 0, 0};
    ui::MapDialogRect(m_hWnd, &at);
    mfc::CMemoryDC source;
    source.CreateCompatibleDC(&dc);
    const ui::HGDIOBJ old = source.SelectObject(&mLogoMask);
    dc.BitBlt(at.left, at.top, kLogoWidth, kLogoHeight, &source, 0, 0, ui::SRCAND);
    source.SelectObject(&mLogo);
    dc.BitBlt(at.left, at.top, kLogoWidth, kLogoHeight, &source, 0, 0, ui::SRCPAINT);
    source.SelectObject(old);
}

ui::BOOL MainSettings::LoadBitmapFile(const char* path, mfc::CBitmap& bitmap)
{
    const ui::HANDLE loaded = ui::LoadImage(nullptr, path, ui::IMAGE_BITMAP, 0, 0, ui::LR_LOADFROMFILE | ui::LR_DEFAULTSIZE);
    if (loaded == nullptr) {
        return ui::FALSE;
    }
    bitmap.DeleteObject();
    bitmap.m_hObject = reinterpret_cast<ui::HGDIOBJ>(loaded);
    return ui::TRUE;
}

} // namespace panel
