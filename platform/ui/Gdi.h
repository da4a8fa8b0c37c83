#pragma once
// The drawing interface: contexts, bitmaps, brushes, pens and fonts, drawn
// through cairo (lines as paths, text as pango layouts). Raster operations
// work on the pixel data, which cairo has no operations for. Every context
// records its drawing calls; a window's keeps its last paint.

#include "platform/ui/DrawRecord.h"
#include "platform/ui/Types.h"

#include <string>
#include <vector>

namespace ui {

inline constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
inline constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
inline constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
inline constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }

struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

// Stock objects.
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t NULL_BRUSH = 5;
inline constexpr int32_t WHITE_PEN = 6;
inline constexpr int32_t BLACK_PEN = 7;
inline constexpr int32_t NULL_PEN = 8;
inline constexpr int32_t ANSI_VAR_FONT = 12;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;

// Pens.
inline constexpr UINT PS_SOLID = 0;
inline constexpr UINT PS_NULL = 5;
inline constexpr UINT PS_ENDCAP_SQUARE = 0x100;
inline constexpr UINT PS_GEOMETRIC = 0x10000;
inline constexpr UINT BS_SOLID = 0;

// Background modes, font weights and pitches.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
// Text metrics' pitch bits: TMPF_FIXED_PITCH set means variable pitch.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;

// Raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;

// DrawText.
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_CALCRECT = 0x400;
// "&" marks the next letter as the mnemonic (underlined) unless this is given.
inline constexpr UINT DT_NOPREFIX = 0x800;

// System colours (the stand-in's own look).
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int32_t COLOR_BTNFACE = 15;
inline constexpr int32_t COLOR_BTNSHADOW = 16;
inline constexpr int32_t COLOR_GRAYTEXT = 17;
inline constexpr int32_t COLOR_BTNTEXT = 18;
inline constexpr int32_t COLOR_BTNHIGHLIGHT = 20;
inline constexpr int32_t COLOR_HOTLIGHT = 26;
DWORD GetSysColor(int32_t index);
HBRUSH GetSysColorBrush(int32_t index);

HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int32_t ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// 1 or 32 bits per pixel; `bits` (may be null) holds rows of 32-bit pixels
// (0x00RRGGBB) or, for 1 bit, one byte per pixel (0 or 1).
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitsPerPixel, const void* bits);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int32_t style, int32_t width, COLORREF colour);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* dashes);
HFONT CreateFontIndirect(const LOGFONT* font);
HFONT CreateFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const char* face);
HGDIOBJ GetStockObject(int32_t which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Refuses an object that is selected into a context.
BOOL DeleteObject(HGDIOBJ object);
int32_t GetObject(HGDIOBJ object, int32_t size, void* out);

template <typename Handle>
HGDIOBJ ToObject(Handle handle)
{
    return reinterpret_cast<HGDIOBJ>(handle);
}

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int32_t SetBkMode(HDC dc, int32_t mode);
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
BOOL LineTo(HDC dc, int32_t x, int32_t y);
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The dotted outline that shows the keyboard focus.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL TextOut(HDC dc, int32_t x, int32_t y, const char* text, int32_t length);
int32_t DrawText(HDC dc, const char* text, int32_t length, RECT* rect, UINT format);
BOOL BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t sx, int32_t sy, DWORD rop);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int32_t length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

// For tests: what a context drew since it was made; a window's last paint;
// everything drawn onto a top-level window's picture since its own last
// paint began; the live objects of a process.
const std::vector<DrawRecord>* DrawRecordsOf(HDC dc);

// The window system's side of painting.
HDC OpenPaintContext(HWND hwnd);
void ClosePaintContext(HWND hwnd, HDC dc);
// The font a dialog template names.
LOGFONT DialogLogFont(const std::string& face, int16_t pointSize);
HFONT DialogFont(const std::string& face, int16_t pointSize);

} // namespace ui
