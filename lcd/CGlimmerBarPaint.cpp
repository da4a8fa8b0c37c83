// Painting the grid, double-buffered, with the font fitted to the client area.
#include "lcd/CGlimmerBar.h"

#include "platform/ui/Painting.h"

#include <algorithm>
#include <cstring>

namespace lcd {

namespace {

// Leaves out lfHeight and lfPitchAndFamily, among others, because fitting writes them, so a font
// fitted earlier still matches its cache key. Faces compare over the whole fixed buffer.
bool SameFont(const LOGFONT& a, const LOGFONT& b)
{
    return a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet && a.lfQuality == b.lfQuality &&
           std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

// One UTF-16 unit as UTF-8.
int32_t Utf8(WCHAR unit, char* out)
{
    // Surrogates are encoded one unit at a time as three bytes, and at most three bytes are
    // written; for example, 0xE9 gives C3 A9.
    if (unit < 0x80) {
        out[0] = char(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = char(0xC0 | (unit >> 6));
        out[1] = char(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (unit >> 12));
    out[1] = char(0x80 | ((unit >> 6) & 0x3F));
    out[2] = char(0x80 | (unit & 0x3F));
    return 3;
}

} // namespace

CGlimmerBar::Fit CGlimmerBar::FitFont(HDC dc, LONG width, LONG height)
{
    // Height and pitch are what fitting sets; the rest decides the cache.
    if (mFitKey.width == width && mFitKey.height == height && mFitKey.columns == mColumns && SameFont(mFitKey.font, mFont.mLogFont)) {
        return mFit;
    }
    // This is the width per column when each gap after a glyph is 10% of it. A client 604 pixels
    // wide with 20 columns gives 600 / (19 * 1.1 + 1), about 27.4. Each of the two rows may be at
    // most (height - 6) / 2 tall.
    const float avail = float(width - 4) / (float(mColumns - 1) * 1.1f + 1.0f);
    const LONG maxH = (height - 6) / 2;
    Fit fit;
    bool found = false;
    // The memory context holds the original font while each candidate is
    // made: a selected font is never deleted.
    const HGDIOBJ original = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const auto measure = [&](LONG h) {
        SelectObject(dc, original);
        mFont.SetHeight(h);
        mFont.SetPitchAndFamily(1);
        SelectObject(dc, mFont.m_hObject);
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        return Fit{h, metrics.tmMaxCharWidth, metrics.tmHeight};
    };
    // Heights are tried from the largest down, so the first that fits both the column width and
    // the row height is the biggest. When none fits, height 1 is used.
    for (LONG h = maxH; h >= 1; --h) {
        const Fit candidate = measure(h);
        if (avail >= float(candidate.charW) && candidate.charH <= maxH) {
            fit = candidate;
            found = true;
            break;
        }
    }
    if (!found) {
        fit = measure(1);
    }
    SelectObject(dc, original);
    // Stored after fitting, so the key holds the fitted font, and the next paint at the same size
    // and column count skips measuring.
    mFitKey = FitKey{width, height, mColumns, mFont.mLogFont};
    mFit = fit;
    return fit;
}

void CGlimmerBar::PaintLcd()
{
    PAINTSTRUCT paint;
    const HDC window = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(&client);
    const LONG width = client.Width();
    const LONG height = client.Height();
    const HDC memory = CreateCompatibleDC(window);
    // At least 1 by 1, so a collapsed client area still gets a bitmap.
    const HBITMAP bitmap = CreateCompatibleBitmap(window, std::max<LONG>(width, 1), std::max<LONG>(height, 1));
    const HGDIOBJ oldBitmap = SelectObject(memory, ToObject(bitmap));
    FillRect(memory, &client, mBackBrush);

    const Fit fit = FitFont(memory, width, height);
    // On a cache hit the font may hold another height. It is reset with a stock font selected, as
    // in fitting.
    if (mFont.GetHeight() != fit.height) {
        const HGDIOBJ held = SelectObject(memory, GetStockObject(DEFAULT_GUI_FONT));
        mFont.SetHeight(fit.height);
        SelectObject(memory, held);
    }
    mCharHeight = fit.charH;
    const HGDIOBJ oldFont = SelectObject(memory, mFont.m_hObject);
    const float avail = float(width - 4) / (float(mColumns - 1) * 1.1f + 1.0f);
    // The stride is 1.1 times the larger of the glyph width and the space per column, so glyphs
    // never overlap when the area is narrow.
    const float xstride = std::max(1.1f * float(fit.charW), 1.1f * avail);

    const bool fadeWasRunning = mFadeTimerRunning;
    bool glowing = false;
    SetBkMode(memory, TRANSPARENT);
    for (int32_t row = 0; row < kRows; ++row) {
        // Row 0 starts at y = 2 and row 1 at charH + 4, leaving 2 pixels between the rows.
        const int32_t y = row == 0 ? 2 : fit.charH + 4;
        for (int32_t k = 0; k < mColumns; ++k) {
            const size_t index = size_t(row * kRowCells + k);
            COLORREF colour = RGB(0, 255, 0);
            if (mBarState.mFadeText) {
                const int32_t glow = mGlow[index];
                if (glow > 0) {
                    // A fresh cell with glow 127 paints at green 254 and dims by one per paint
                    // until it settles at the steady 128. Without fading, every cell is full green
                    // and glow is left untouched.
                    colour = RGB(0, uint8_t(std::min(glow + 127, 255)), 0);
                    mGlow[index] = glow - 1;
                    glowing = true;
                } else {
                    colour = RGB(0, 128, 0);
                }
            }
            SetTextColor(memory, colour);
            char text[4];
            const int32_t length = Utf8(mCells[index], text);
            TextOut(memory, 2 + int32_t(float(k) * xstride + 1.0f), y, text, length);
        }
    }
    // The timer is killed only if it was running when painting began and no cell glowed, which is
    // also the case whenever fading is off.
    if (fadeWasRunning && !glowing) {
        mFadeTimerRunning = false;
        KillTimer(mFadeTimerId);
    }
    BitBlt(window, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    // The context goes first: whatever it still holds is then free to delete.
    DeleteDC(memory);
    DeleteObject(ToObject(bitmap));
    EndPaint(m_hWnd, &paint);
}

} // namespace lcd
