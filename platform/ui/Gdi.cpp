/*
 * Implements device contexts, GDI objects and drawing calls on cairo image surfaces. Each call
 * looks up the calling desktop's GdiTable first. Window contexts draw into the top-level window's
 * Picture, shifted by the window's offset and clipped to it and to every ancestor's client area.
 * Memory contexts draw into the pixel vector of their selected bitmap. Each drawing call appends a
 * DrawRecord to the context, and for window contexts also to the picture's log, before it paints,
 * so a record is kept even when nothing reaches the pixels. BeginPaint on a top-level window
 * redraws its frame and clears the log, and EndPaint copies the context's records into the table's
 * paint records for the window.
 */
#include "platform/ui/Gdi.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Fonts.h"

#include <pango/pangocairo.h>
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/GdiTable.h"
#include "platform/ui/TextLines.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <strings.h>
#include <utility>

namespace ui {

namespace {

// The call's name is passed to CallerDesktop along with the lookup.
GdiTable& Table(const char* call)
{
    return CallerDesktop(call).Gdi();
}

// Converts a COLORREF into the 0x00RRGGBB word that cairo's RGB24 format stores, so RGB(255, 0, 0)
// becomes 0xFF0000.
uint32_t Pixel(COLORREF colour)
{
    return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

// The inverse of Pixel; the top byte of the pixel is ignored.
COLORREF Colour(uint32_t pixel)
{
    return RGB(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

// When the rectangles do not overlap, the result collapses to zero width or height instead of
// going negative: {0,0,10,10} and {20,0,30,10} give {20,0,20,10}.
RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

// Follows parent links up to the root; a null window gives null.
Window* TopOf(Window* window)
{
    while (window != nullptr && window->parent != nullptr) {
        window = window->parent;
    }
    return window;
}

// The pixels a context reaches: a window's picture or a memory bitmap.
struct Target {
    uint32_t* data = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool mono = false;
    cairo_surface_t* surface = nullptr;
    bool ownsSurface = false;
    Picture* picture = nullptr;
};

// Returns an empty target (no data, no surface) for a memory context without a bitmap with pixels,
// or for a window whose top has no picture. Callers skip pixel work in those cases. Mono bitmaps
// get data but no surface, so Paint skips them, while BitBlt, GetPixel and SetPixel still reach
// their pixels.
Target TargetOf(GdiTable& table, DeviceContext& dc)
{
    Target target;
    if (dc.kind == DeviceContext::Kind::Memory) {
        GdiObject* bitmap = table.Object(dc.bitmap);
        if (bitmap == nullptr || bitmap->pixels.empty()) {
            return target;
        }
        target.data = bitmap->pixels.data();
        target.stride = bitmap->width;
        target.width = bitmap->width;
        target.height = bitmap->height;
        target.mono = bitmap->bitsPerPixel == 1;
        if (!target.mono) {
            target.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap->pixels.data()),
                                                                 CAIRO_FORMAT_RGB24, bitmap->width, bitmap->height,
                                                                 bitmap->width * 4);
            target.ownsSurface = true;
        }
        return target;
    }
    target.picture = table.ExistingPicture(dc.top);
    if (target.picture == nullptr || target.picture->surface == nullptr) {
        return target;
    }
    target.surface = target.picture->surface;
    // cairo requires a flush before its pixels are read or written directly.
    cairo_surface_flush(target.surface);
    target.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target.surface));
    target.stride = cairo_image_surface_get_stride(target.surface) / 4;
    target.width = cairo_image_surface_get_width(target.surface);
    target.height = cairo_image_surface_get_height(target.surface);
    return target;
}

// mark_dirty tells cairo the pixels may have changed behind its back. Only the wrapper created by
// TargetOf is destroyed; a picture's own surface stays with the picture.
void Release(Target& target)
{
    if (target.surface != nullptr) {
        cairo_surface_mark_dirty(target.surface);
        if (target.ownsSurface) {
            cairo_surface_destroy(target.surface);
        }
    }
}

// A memory context may touch its whole bitmap. A window context is limited to the clip computed
// when it was opened, which is in top-level picture coordinates.
RECT ClipOf(const DeviceContext& dc, const Target& target)
{
    if (dc.kind == DeviceContext::Kind::Memory) {
        return RECT{0, 0, target.width, target.height};
    }
    return dc.clip;
}

// A zero text colour in the record is replaced by the context's current one. Memory contexts keep
// records only on the context, never in a picture log.
void Record(GdiTable& table, DeviceContext& dc, DrawRecord record)
{
    record.window = dc.hwnd;
    record.textColour = record.textColour == 0 ? dc.textColour : record.textColour;
    if (dc.kind != DeviceContext::Kind::Memory) {
        if (Picture* picture = table.ExistingPicture(dc.top)) {
            picture->log.push_back(record);
        }
    }
    dc.records.push_back(std::move(record));
}

DrawRecord Made(const char* kind, std::vector<POINT> points)
{
    DrawRecord record;
    record.kind = kind;
    record.points = std::move(points);
    return record;
}

void SetSource(cairo_t* cairo, COLORREF colour)
{
    cairo_set_source_rgb(cairo, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

// Runs `draw` on the context's target, translated to its origin and clipped.
template <typename Draw>
void Paint(GdiTable& table, DeviceContext& dc, Draw&& draw)
{
    Target target = TargetOf(table, dc);
    if (target.surface != nullptr) {
        cairo_t* cairo = cairo_create(target.surface);
        const RECT clip = ClipOf(dc, target);
        cairo_rectangle(cairo, clip.left, clip.top, clip.Width(), clip.Height());
        cairo_clip(cairo);
        if (dc.kind != DeviceContext::Kind::Memory) {
            cairo_translate(cairo, dc.origin.x, dc.origin.y);
        }
        draw(cairo);
        cairo_destroy(cairo);
    }
    Release(target);
}

// Looks up the handle without checking what kind of object it is.
GdiObject* Selected(GdiTable& table, HGDIOBJ handle)
{
    return table.Object(handle);
}

// Falls back to the stock DEFAULT_GUI_FONT when the selected handle is gone or is not a font.
LOGFONT FontOf(GdiTable& table, const DeviceContext& dc)
{
    GdiObject* font = table.Object(dc.font);
    return font != nullptr && font->kind == GdiObject::Kind::Font ? font->font : table.Object(table.Stock(DEFAULT_GUI_FONT))->font;
}

HGDIOBJ NewObject(const char* call, std::unique_ptr<GdiObject> object)
{
    // Each object is tagged with the id of the process that made it.
    object->process = CallerProcess(call).Id();
    return Table(call).Add(std::move(object));
}

// New contexts start with a white brush, a black pen and the default GUI font. An unknown hwnd
// gives a memory context with no bitmap, which draws nothing until a bitmap is selected into it.
HDC OpenWindowContext(HWND hwnd, DeviceContext::Kind kind, const char* call)
{
    Desktop& desktop = CallerDesktop(call);
    GdiTable& table = desktop.Gdi();
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = kind;
    dc->process = CallerProcess(call).Id();
    dc->brush = table.Stock(WHITE_BRUSH);
    dc->pen = table.Stock(BLACK_PEN);
    dc->font = table.Stock(DEFAULT_GUI_FONT);
    Window* window = desktop.Find(hwnd);
    if (window == nullptr) {
        // The screen: a context to make compatible objects from.
        dc->kind = DeviceContext::Kind::Memory;
        dc->hwnd = nullptr;
        return table.AddContext(std::move(dc));
    }
    dc->hwnd = hwnd;
    Window* top = TopOf(window);
    dc->top = top->handle;
    const RECT topRect = desktop.ScreenRect(*top);
    // Requests the top window's picture at its current size. Later drawing looks it up through
    // ExistingPicture, which is given no size.
    table.PictureOf(top->handle, topRect.Width(), topRect.Height());
    // GetWindowDC covers the whole window including its frame; GetDC and BeginPaint cover only the
    // client area.
    const RECT area = kind == DeviceContext::Kind::Window ? desktop.ScreenRect(*window) : desktop.ClientScreenRect(*window);
    // The offset of the window area inside the top-level picture. A top window at screen (100,100)
    // and a client area at (110,140) give an origin of (10,40).
    dc->origin = POINT{area.left - topRect.left, area.top - topRect.top};
    RECT clip{area.left - topRect.left, area.top - topRect.top, area.right - topRect.left, area.bottom - topRect.top};
    // Narrows the clip by each ancestor's client area, the top window's included, so a child's
    // drawing stops at its parents' edges. For the top window itself the loop does not run, which
    // is how a window context reaches its own frame.
    for (Window* up = window->parent; up != nullptr; up = up->parent) {
        const RECT client = desktop.ClientScreenRect(*up);
        clip = Intersect(clip, RECT{client.left - topRect.left, client.top - topRect.top, client.right - topRect.left,
                                    client.bottom - topRect.top});
    }
    dc->clip = clip;
    // The window's own font replaces the default only while the table still holds that object.
    if (window->font != nullptr && table.Object(reinterpret_cast<HGDIOBJ>(window->font)) != nullptr) {
        dc->font = reinterpret_cast<HGDIOBJ>(window->font);
    }
    return table.AddContext(std::move(dc));
}

// A raised square with a cross.
void DrawCloseBox(cairo_t* cairo, const RECT& box)
{
    if (box.Width() <= 0) {
        return;
    }
    SetSource(cairo, GetSysColor(COLOR_BTNFACE));
    cairo_rectangle(cairo, box.left, box.top, box.Width(), box.Height());
    cairo_fill(cairo);
    SetSource(cairo, GetSysColor(COLOR_BTNTEXT));
    cairo_set_line_width(cairo, 1.5);
    const double inset = 4.5;
    cairo_move_to(cairo, box.left + inset, box.top + inset);
    cairo_line_to(cairo, box.right - inset, box.bottom - inset);
    cairo_move_to(cairo, box.right - inset, box.top + inset);
    cairo_line_to(cairo, box.left + inset, box.bottom - inset);
    cairo_stroke(cairo);
}

// The stand-in's own frame: a border and, with a caption, a title bar.
void DrawFrame(Desktop& desktop, Window& window)
{
    GdiTable& table = desktop.Gdi();
    const RECT outer = desktop.ScreenRect(window);
    Picture& picture = table.PictureOf(window.handle, outer.Width(), outer.Height());
    const Frame frame = FrameOf(window.style, window.exStyle);
    cairo_t* cairo = cairo_create(picture.surface);
    SetSource(cairo, GetSysColor(COLOR_BTNFACE));
    cairo_paint(cairo);
    if ((window.style & WS_CAPTION) == WS_CAPTION) {
        SetSource(cairo, GetSysColor(COLOR_HIGHLIGHT));
        cairo_rectangle(cairo, frame.left, frame.left, outer.Width() - 2 * frame.left, kCaptionHeight);
        cairo_fill(cairo);
        // The title uses the stock GUI font made bold and drawn in white, 4 pixels in from the
        // bar's left edge and 3 down from its top.
        LOGFONT font = table.Object(table.Stock(DEFAULT_GUI_FONT))->font;
        font.lfWeight = FW_BOLD;
        PangoLayout* layout = MakeLayout(cairo, font, window.text);
        cairo_set_source_rgb(cairo, 1, 1, 1);
        cairo_move_to(cairo, frame.left + 4, frame.left + 3);
        pango_cairo_show_layout(cairo, layout);
        g_object_unref(layout);
        DrawCloseBox(cairo, CloseBoxOf(window.style, window.exStyle, outer.Width()));
    }
    cairo_destroy(cairo);
    cairo_surface_mark_dirty(picture.surface);
}

} // namespace

// A fixed palette: several indices share a colour, and any index not listed gets RGB(192, 192,
// 192).
DWORD GetSysColor(int32_t index)
{
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(40, 60, 130);
    case COLOR_BTNFACE:
        return RGB(214, 210, 202);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    case COLOR_HOTLIGHT:
        return RGB(0, 64, 224);
    default:
        return RGB(192, 192, 192);
    }
}

// Returns stock object 100 plus the low five bits of the index, so indices 32 apart, such as 5 and
// 37, share one brush.
HBRUSH GetSysColorBrush(int32_t index)
{
    return reinterpret_cast<HBRUSH>(Table("GetSysColorBrush").Stock(100 + (index & 31)));
}

HDC GetDC(HWND hwnd)
{
    return OpenWindowContext(hwnd, DeviceContext::Kind::Client, "GetDC");
}

HDC GetWindowDC(HWND hwnd)
{
    return OpenWindowContext(hwnd, DeviceContext::Kind::Window, "GetWindowDC");
}

// The window argument is ignored, and 1 is returned even for a context the table does not know.
int32_t ReleaseDC(HWND, HDC dc)
{
    Table("ReleaseDC").DeleteContext(dc);
    return 1;
}

// Only top-level windows have their frame redrawn and their log cleared; painting a child draws
// over whatever the picture already holds. The frame is drawn before the context opens, so the
// program's painting lands on top of it.
HDC OpenPaintContext(HWND hwnd)
{
    Desktop& desktop = CallerDesktop("BeginPaint");
    Window* window = desktop.Find(hwnd);
    if (window != nullptr && window->parent == nullptr) {
        DrawFrame(desktop, *window);
        if (Picture* picture = desktop.Gdi().ExistingPicture(hwnd)) {
            picture->log.clear();
        }
    }
    return OpenWindowContext(hwnd, DeviceContext::Kind::Paint, "BeginPaint");
}

void ClosePaintContext(HWND hwnd, HDC dc)
{
    GdiTable& table = Table("EndPaint");
    if (DeviceContext* context = table.Context(dc)) {
        // The window's paint records are replaced with a copy of this context's records; an
        // unknown context leaves them as they were.
        table.PaintRecords(hwnd) = context->records;
    }
    table.DeleteContext(dc);
}

HDC CreateCompatibleDC(HDC dc)
{
    GdiTable& table = Table("CreateCompatibleDC");
    auto memory = std::make_unique<DeviceContext>();
    memory->kind = DeviceContext::Kind::Memory;
    memory->process = CallerProcess("CreateCompatibleDC").Id();
    memory->brush = table.Stock(WHITE_BRUSH);
    memory->pen = table.Stock(BLACK_PEN);
    memory->font = table.Stock(DEFAULT_GUI_FONT);
    // The source context is not used: every compatible context starts without a bitmap, so drawing
    // into it is dropped until SelectObject puts one in.
    static_cast<void>(dc);
    return table.AddContext(std::move(memory));
}

BOOL DeleteDC(HDC dc)
{
    GdiTable& table = Table("DeleteDC");
    if (table.Context(dc) == nullptr) {
        return FALSE;
    }
    table.DeleteContext(dc);
    return TRUE;
}

// Accepts only 1 and 32 bits per pixel, and stores one uint32 per pixel either way; planes are
// ignored. With 32 bits, width * height * 4 bytes are copied from `bits`. With 1 bit, `bits` is
// read one byte per pixel, and any non-zero byte becomes 1.
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = GdiObject::Kind::Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = int32_t(bitsPerPixel);
    bitmap->pixels.assign(size_t(width) * size_t(height), 0);
    if (bits != nullptr) {
        if (bitsPerPixel == 32) {
            std::memcpy(bitmap->pixels.data(), bits, bitmap->pixels.size() * 4);
        } else {
            const auto* bytes = static_cast<const uint8_t*>(bits);
            for (size_t i = 0; i < bitmap->pixels.size(); ++i) {
                bitmap->pixels[i] = bytes[i] != 0 ? 1 : 0;
            }
        }
    }
    return reinterpret_cast<HBITMAP>(NewObject("CreateBitmap", std::move(bitmap)));
}

// The bitmap is mono only when the context is a window-less memory context whose selected bitmap
// is 1-bit. In every other case, an unknown context included, it is 32 bits.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height)
{
    GdiTable& table = Table("CreateCompatibleBitmap");
    DeviceContext* context = table.Context(dc);
    bool mono = false;
    if (context != nullptr && context->kind == DeviceContext::Kind::Memory && context->hwnd == nullptr &&
        context->bitmap != nullptr) {
        GdiObject* selected = table.Object(context->bitmap);
        mono = selected != nullptr && selected->bitsPerPixel == 1;
    }
    return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto brush = std::make_unique<GdiObject>();
    brush->kind = GdiObject::Kind::Brush;
    brush->colour = colour;
    return reinterpret_cast<HBRUSH>(NewObject("CreateSolidBrush", std::move(brush)));
}

// A width of zero or less becomes 1. Only the low style nibble (PS_NULL or not) and the end-cap
// bits (square or not) are kept, so other pen styles draw solid.
HPEN CreatePen(int32_t style, int32_t width, COLORREF colour)
{
    auto pen = std::make_unique<GdiObject>();
    pen->kind = GdiObject::Kind::Pen;
    pen->colour = colour;
    pen->penWidth = std::max(width, 1);
    pen->nullBrushOrPen = (UINT(style) & 0xF) == PS_NULL;
    pen->squareCaps = (UINT(style) & 0xF00) == PS_ENDCAP_SQUARE;
    return reinterpret_cast<HPEN>(NewObject("CreatePen", std::move(pen)));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*)
{
    // Only style, width and the brush colour are passed on; a null brush gives colour 0.
    return CreatePen(int32_t(style), int32_t(width), brush == nullptr ? 0 : brush->lbColor);
}

HFONT CreateFontIndirect(const LOGFONT* font)
{
    if (font == nullptr) {
        return nullptr;
    }
    auto object = std::make_unique<GdiObject>();
    object->kind = GdiObject::Kind::Font;
    object->font = *font;
    // The last byte of the face name is forced to NUL, so a name copied in without a terminator
    // still ends inside the array.
    object->font.lfFaceName[sizeof object->font.lfFaceName - 1] = '\0';
    // Any face listed in the table's failingFaces makes creation return null, compared without
    // regard to case.
    for (const std::string& failing : Table("CreateFontIndirect").failingFaces) {
        if (strcasecmp(failing.c_str(), object->font.lfFaceName) == 0) {
            return nullptr;
        }
    }
    return reinterpret_cast<HFONT>(NewObject("CreateFontIndirect", std::move(object)));
}

HFONT CreateFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const char* face)
{
    LOGFONT font;
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = BYTE(italic);
    font.lfUnderline = BYTE(underline);
    font.lfStrikeOut = BYTE(strikeOut);
    font.lfCharSet = BYTE(charSet);
    font.lfOutPrecision = BYTE(outPrecision);
    font.lfClipPrecision = BYTE(clipPrecision);
    font.lfQuality = BYTE(quality);
    font.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face != nullptr) {
        // The face is cut to fit, and CreateFontIndirect terminates the last byte.
        std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    }
    return CreateFontIndirect(&font);
}

LOGFONT DialogLogFont(const std::string& face, int16_t pointSize)
{
    LOGFONT font;
    // Converts points to pixels at 96 per inch, rounded, as a negative height. 8 points gives
    // -(768 + 36) / 72 = -11, and 9 points gives -900 / 72 = -12 through truncation.
    font.lfHeight = -(pointSize * 96 + 36) / 72;
    font.lfWeight = FW_NORMAL;
    std::strncpy(font.lfFaceName, face.c_str(), sizeof font.lfFaceName - 1);
    return font;
}

HFONT DialogFont(const std::string& face, int16_t pointSize)
{
    // Dialog fonts are shared for the desktop's life, as the system keeps them.
    GdiTable& table = Table("DialogFont");
    const LOGFONT font = DialogLogFont(face, pointSize);
    auto object = std::make_unique<GdiObject>();
    object->kind = GdiObject::Kind::Font;
    object->stock = true;
    object->font = font;
    // Each call adds a new object marked stock, even for a face and size already made. It is not
    // tagged with a process.
    return reinterpret_cast<HFONT>(table.Add(std::move(object)));
}

HGDIOBJ GetStockObject(int32_t which)
{
    return Table("GetStockObject").Stock(which);
}

// Puts the object in the context's slot for its kind and returns the handle it replaced, or null
// if either handle is unknown. The per-object `selected` counts move with it. Reselecting the
// handle already in a slot decrements and then increments its own count, leaving it unchanged.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle)
{
    GdiTable& table = Table("SelectObject");
    DeviceContext* context = table.Context(dc);
    GdiObject* object = table.Object(handle);
    if (context == nullptr || object == nullptr) {
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (object->kind) {
    case GdiObject::Kind::Brush:
        slot = &context->brush;
        break;
    case GdiObject::Kind::Pen:
        slot = &context->pen;
        break;
    case GdiObject::Kind::Font:
        slot = &context->font;
        break;
    case GdiObject::Kind::Bitmap:
        // A bitmap goes only into a memory context, and only while no context holds it. Selecting
        // it again into the context that already holds it therefore also fails.
        if (context->kind != DeviceContext::Kind::Memory || object->selected > 0) {
            return nullptr;
        }
        slot = &context->bitmap;
        break;
    }
    const HGDIOBJ previous = *slot;
    if (GdiObject* old = table.Object(previous)) {
        --old->selected;
    }
    *slot = handle;
    ++object->selected;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object)
{
    return Table("DeleteObject").Delete(object) ? TRUE : FALSE;
}

int32_t GetObject(HGDIOBJ handle, int32_t size, void* out)
{
    GdiObject* object = Table("GetObject").Object(handle);
    if (object == nullptr) {
        return 0;
    }
    // With a null `out` it returns the size of the record; otherwise it copies at most `size`
    // bytes and returns that count.
    const auto copy = [&](const auto& record) {
        const int32_t needed = int32_t(sizeof record);
        if (out == nullptr) {
            return needed;
        }
        const int32_t copied = std::min(size, needed);
        std::memcpy(out, &record, size_t(std::max(copied, 0)));
        return copied;
    };
    switch (object->kind) {
    case GdiObject::Kind::Font:
        return copy(object->font);
    case GdiObject::Kind::Bitmap: {
        BITMAP bitmap;
        bitmap.bmWidth = object->width;
        bitmap.bmHeight = object->height;
        bitmap.bmBitsPixel = WORD(object->bitsPerPixel);
        // Mono rows are rounded up to whole 16-bit words: a width of 20 gives ((20 + 15) / 16) * 2
        // = 4 bytes. 32-bit rows are width * 4.
        bitmap.bmWidthBytes = object->bitsPerPixel == 1 ? ((object->width + 15) / 16) * 2 : object->width * 4;
        return copy(bitmap);
    }
    case GdiObject::Kind::Pen: {
        LOGPEN pen;
        // Only null or solid is reported, matching the style bits CreatePen kept.
        pen.lopnStyle = object->nullBrushOrPen ? PS_NULL : PS_SOLID;
        pen.lopnWidth.x = object->penWidth;
        pen.lopnColor = object->colour;
        return copy(pen);
    }
    case GdiObject::Kind::Brush: {
        LOGBRUSH brush;
        brush.lbColor = object->colour;
        return copy(brush);
    }
    }
    return 0;
}

// SetTextColor, SetBkColor and SetBkMode each return the previous value. For an unknown context
// they return 0xFFFFFFFF, 0xFFFFFFFF and 0 respectively.
COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    DeviceContext* context = Table("SetTextColor").Context(dc);
    if (context == nullptr) {
        return 0xFFFFFFFF;
    }
    return std::exchange(context->textColour, colour);
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    DeviceContext* context = Table("SetBkColor").Context(dc);
    if (context == nullptr) {
        return 0xFFFFFFFF;
    }
    return std::exchange(context->backColour, colour);
}

int32_t SetBkMode(HDC dc, int32_t mode)
{
    DeviceContext* context = Table("SetBkMode").Context(dc);
    if (context == nullptr) {
        return 0;
    }
    return std::exchange(context->backMode, mode);
}

// Moves the current point only; nothing is recorded or drawn.
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous)
{
    DeviceContext* context = Table("MoveToEx").Context(dc);
    if (context == nullptr) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = context->current;
    }
    context->current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int32_t x, int32_t y)
{
    GdiTable& table = Table("LineTo");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return FALSE;
    }
    GdiObject* pen = Selected(table, context->pen);
    const POINT from = context->current;
    // The line is recorded even when the pen is null, and the current point moves whether or not
    // anything was painted.
    DrawRecord record = Made("line", {from, POINT{x, y}});
    record.penColour = pen->colour;
    record.penWidth = pen->penWidth;
    record.squareCaps = pen->squareCaps;
    Record(table, *context, record);
    if (!pen->nullBrushOrPen) {
        Paint(table, *context, [&](cairo_t* cairo) {
            SetSource(cairo, pen->colour);
            cairo_set_line_width(cairo, pen->penWidth);
            cairo_set_line_cap(cairo, pen->squareCaps ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
            // Odd widths are shifted half a pixel so the stroke covers whole pixels. A 1-pixel
            // line from (0,5) to (10,5) is stroked along y = 5.5, which fills exactly row 5.
            const double offset = (pen->penWidth % 2) ? 0.5 : 0.0;
            cairo_move_to(cairo, from.x + offset, from.y + offset);
            cairo_line_to(cairo, x + offset, y + offset);
            cairo_stroke(cairo);
        });
    }
    context->current = POINT{x, y};
    return TRUE;
}

BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    GdiTable& table = Table("Rectangle");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return FALSE;
    }
    GdiObject* pen = Selected(table, context->pen);
    GdiObject* brush = Selected(table, context->brush);
    DrawRecord record = Made("rectangle", {POINT{left, top}, POINT{right, bottom}});
    record.penColour = pen->colour;
    record.penWidth = pen->penWidth;
    record.brushColour = brush->colour;
    Record(table, *context, record);
    // The fill covers the whole rectangle and comes first; the outline is then stroked half a
    // pixel inside, so a 1-pixel pen runs along the pixels from left to right - 1 and from top to
    // bottom - 1.
    Paint(table, *context, [&](cairo_t* cairo) {
        if (!brush->nullBrushOrPen) {
            SetSource(cairo, brush->colour);
            cairo_rectangle(cairo, left, top, right - left, bottom - top);
            cairo_fill(cairo);
        }
        if (!pen->nullBrushOrPen) {
            SetSource(cairo, pen->colour);
            cairo_set_line_width(cairo, pen->penWidth);
            cairo_rectangle(cairo, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
            cairo_stroke(cairo);
        }
    });
    return TRUE;
}

BOOL Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    GdiTable& table = Table("Ellipse");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return FALSE;
    }
    GdiObject* pen = Selected(table, context->pen);
    GdiObject* brush = Selected(table, context->brush);
    DrawRecord record = Made("ellipse", {POINT{left, top}, POINT{right, bottom}});
    record.penColour = pen->colour;
    record.penWidth = pen->penWidth;
    record.brushColour = brush->colour;
    Record(table, *context, record);
    Paint(table, *context, [&](cairo_t* cairo) {
        const double width = right - left;
        const double height = bottom - top;
        // Boxes one pixel or less across draw nothing, though they are still recorded.
        if (width <= 1 || height <= 1) {
            return;
        }
        // Builds a unit circle under a scaled transform and restores the transform before filling
        // or stroking. That way the stroke width is not scaled with it.
        const auto path = [&](double inset) {
            cairo_save(cairo);
            cairo_translate(cairo, left + width / 2, top + height / 2);
            cairo_scale(cairo, (width - 2 * inset) / 2, (height - 2 * inset) / 2);
            cairo_arc(cairo, 0, 0, 1, 0, 2 * std::numbers::pi);
            cairo_restore(cairo);
        };
        if (!brush->nullBrushOrPen) {
            SetSource(cairo, brush->colour);
            path(0);
            cairo_fill(cairo);
        }
        if (!pen->nullBrushOrPen) {
            SetSource(cairo, pen->colour);
            cairo_set_line_width(cairo, pen->penWidth);
            // The outline path is inset by half the pen width, so the stroke stays inside the
            // bounding box.
            path(0.5 * pen->penWidth);
            cairo_stroke(cairo);
        }
    });
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    GdiTable& table = Table("DrawFocusRect");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr || rect == nullptr) {
        return FALSE;
    }
    DrawRecord record = Made("focus", {POINT{rect->left, rect->top}, POINT{rect->right, rect->bottom}});
    Record(table, *context, record);
    // Always black and one pixel wide, whatever pen, text colour or brush the context holds.
    Paint(table, *context, [&](cairo_t* cairo) {
        // One pixel on, one off, as the platform's focus outline.
        const double dots[] = {1.0};
        SetSource(cairo, RGB(0, 0, 0));
        cairo_set_line_width(cairo, 1);
        cairo_set_dash(cairo, dots, 1, 0);
        cairo_rectangle(cairo, rect->left + 0.5, rect->top + 0.5, rect->Width() - 1, rect->Height() - 1);
        cairo_stroke(cairo);
        cairo_set_dash(cairo, nullptr, 0, 0);
    });
    return TRUE;
}

int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brushHandle)
{
    GdiTable& table = Table("FillRect");
    DeviceContext* context = table.Context(dc);
    // Fills with the brush passed in, not the selected one. A null brush is recorded but paints
    // nothing.
    GdiObject* brush = table.Object(reinterpret_cast<HGDIOBJ>(brushHandle));
    if (context == nullptr || rect == nullptr || brush == nullptr) {
        return 0;
    }
    DrawRecord record = Made("fill", {POINT{rect->left, rect->top}, POINT{rect->right, rect->bottom}});
    record.brushColour = brush->colour;
    Record(table, *context, record);
    if (!brush->nullBrushOrPen) {
        Paint(table, *context, [&](cairo_t* cairo) {
            SetSource(cairo, brush->colour);
            cairo_rectangle(cairo, rect->left, rect->top, rect->Width(), rect->Height());
            cairo_fill(cairo);
        });
    }
    return 1;
}

namespace {

// In OPAQUE mode the layout's full extent is filled with the background colour first. The text's
// top-left corner sits at (x, y).
void ShowText(GdiTable& table, DeviceContext& context, int32_t x, int32_t y, const std::string& text)
{
    const LOGFONT font = FontOf(table, context);
    Paint(table, context, [&](cairo_t* cairo) {
        PangoLayout* layout = MakeLayout(cairo, font, text);
        if (context.backMode == OPAQUE) {
            int width = 0;
            int height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            SetSource(cairo, context.backColour);
            cairo_rectangle(cairo, x, y, width, height);
            cairo_fill(cairo);
        }
        SetSource(cairo, context.textColour);
        cairo_move_to(cairo, x, y);
        pango_cairo_show_layout(cairo, layout);
        g_object_unref(layout);
    });
}

// The mnemonic's stroke under its letter, one pixel above the line's foot.
void Underline(GdiTable& table, DeviceContext& context, const LOGFONT& font, const TextLine& line, POINT at)
{
    const size_t start = size_t(line.underline);
    size_t end = start + 1;
    while (end < line.text.size() && (static_cast<unsigned char>(line.text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    const LONG left = at.x + MeasureText(font, line.text.substr(0, start)).cx;
    const LONG right = at.x + MeasureText(font, line.text.substr(0, end)).cx;
    const LONG y = at.y + MeasureFont(font).tmAscent + 1;
    DrawRecord record = Made("line", {POINT{left, y}, POINT{right, y}});
    record.penColour = context.textColour;
    record.penWidth = 1;
    Record(table, context, record);
    Paint(table, context, [&](cairo_t* cairo) {
        SetSource(cairo, context.textColour);
        cairo_set_line_width(cairo, 1);
        cairo_move_to(cairo, left, y + 0.5);
        cairo_line_to(cairo, right, y + 0.5);
        cairo_stroke(cairo);
    });
}

std::string Piece(const char* text, int32_t length)
{
    if (text == nullptr) {
        return {};
    }
    // A negative length means the text ends at its NUL; null text gives an empty string.
    return length < 0 ? std::string(text) : std::string(text, size_t(length));
}

} // namespace

BOOL TextOut(HDC dc, int32_t x, int32_t y, const char* text, int32_t length)
{
    GdiTable& table = Table("TextOut");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return FALSE;
    }
    const std::string piece = Piece(text, length);
    DrawRecord record = Made("text", {POINT{x, y}});
    record.text = piece;
    record.backColour = context->backColour;
    Record(table, *context, record);
    const LOGFONT font = FontOf(table, *context);
    // Besides the draw record, each call logs the process, window, position, text, colour, face
    // and height in the table's textOuts. The current point is neither used nor moved.
    table.textOuts.push_back(TextOutRecord{context->process, context->hwnd, POINT{x, y}, piece, context->textColour,
                                           font.lfFaceName, font.lfHeight});
    ShowText(table, *context, x, y, piece);
    return TRUE;
}

int32_t DrawText(HDC dc, const char* text, int32_t length, RECT* rect, UINT format)
{
    GdiTable& table = Table("DrawText");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr || rect == nullptr) {
        return 0;
    }
    const LOGFONT font = FontOf(table, *context);
    // Lines are laid out to the rectangle's width, and the block's size is the widest line by the
    // sum of the line heights.
    const std::vector<TextLine> lines = LayOutText(font, Piece(text, length), format, rect->Width());
    LONG width = 0;
    LONG height = 0;
    for (const TextLine& line : lines) {
        width = std::max(width, line.size.cx);
        height += line.size.cy;
    }
    // DT_CALCRECT changes only right and bottom, draws and records nothing, and returns the
    // height.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    LONG y = rect->top;
    if (format & DT_VCENTER) {
        // Centres the whole block. A 60-pixel block in a 40-pixel rectangle starts (40 - 60) / 2 =
        // 10 pixels above the top.
        y = rect->top + (rect->Height() - height) / 2;
    }
    for (const TextLine& line : lines) {
        LONG x = rect->left;
        if (format & DT_CENTER) {
            x = rect->left + (rect->Width() - line.size.cx) / 2;
        } else if (format & DT_RIGHT) {
            x = rect->right - line.size.cx;
        }
        DrawRecord record = Made("text", {POINT{x, y}, POINT{rect->right, rect->bottom}});
        record.text = line.text;
        record.backColour = context->backColour;
        Record(table, *context, record);
        ShowText(table, *context, x, y, line.text);
        if (line.underline >= 0) {
            Underline(table, *context, font, line, POINT{x, y});
        }
        y += line.size.cy;
    }
    return height;
}

BOOL BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t sx, int32_t sy, DWORD rop)
{
    GdiTable& table = Table("BitBlt");
    DeviceContext* to = table.Context(dst);
    DeviceContext* from = table.Context(src);
    // Negative sizes fail, but an unknown target pixel does not: anything the source or target
    // cannot supply is skipped, and TRUE is still returned.
    if (to == nullptr || from == nullptr || width < 0 || height < 0) {
        return FALSE;
    }
    DrawRecord record = Made("blt", {POINT{x, y}, POINT{x + width, y + height}, POINT{sx, sy}});
    record.rop = rop;
    record.backColour = to->backColour;
    Record(table, *to, record);
    Target source = TargetOf(table, *from);
    Target target = TargetOf(table, *to);
    if (source.data != nullptr && target.data != nullptr) {
        const RECT sourceClip = ClipOf(*from, source);
        const RECT targetClip = ClipOf(*to, target);
        const POINT sourceOrigin = from->kind == DeviceContext::Kind::Memory ? POINT{} : from->origin;
        const POINT targetOrigin = to->kind == DeviceContext::Kind::Memory ? POINT{} : to->origin;
        // Read everything first: source and target may be the same pixels.
        std::vector<uint32_t> read(size_t(width) * size_t(height), 0);
        std::vector<bool> present(read.size(), false);
        for (int32_t j = 0; j < height; ++j) {
            for (int32_t i = 0; i < width; ++i) {
                const POINT at{sourceOrigin.x + sx + i, sourceOrigin.y + sy + j};
                if (sourceClip.Contains(at) && at.x < source.width && at.y < source.height) {
                    // The top byte is masked off on reading. `present` marks which pixels came
                    // from inside the source's clip and bounds, and only those are written.
                    read[size_t(j) * size_t(width) + size_t(i)] = source.data[at.y * source.stride + at.x] & 0xFFFFFF;
                    present[size_t(j) * size_t(width) + size_t(i)] = true;
                }
            }
        }
        for (int32_t j = 0; j < height; ++j) {
            for (int32_t i = 0; i < width; ++i) {
                const size_t index = size_t(j) * size_t(width) + size_t(i);
                const POINT at{targetOrigin.x + x + i, targetOrigin.y + y + j};
                if (!present[index] || !targetClip.Contains(at) || at.x >= target.width || at.y >= target.height) {
                    continue;
                }
                uint32_t value = read[index];
                // Mono to colour: 1 becomes the target's background colour and 0 its text colour.
                // Colour to mono: a pixel equal to the source's background colour becomes 1, any
                // other becomes 0.
                if (source.mono && !target.mono) {
                    value = value != 0 ? Pixel(to->backColour) : Pixel(to->textColour);
                } else if (!source.mono && target.mono) {
                    value = value == Pixel(from->backColour) ? 1 : 0;
                }
                uint32_t& pixel = target.data[at.y * target.stride + at.x];
                const uint32_t current = pixel & (target.mono ? 1 : 0xFFFFFF);
                // Only SRCAND and SRCPAINT combine with the existing pixel; any other rop copies
                // the source.
                switch (rop) {
                case SRCAND:
                    pixel = current & value;
                    break;
                case SRCPAINT:
                    pixel = current | value;
                    break;
                default:
                    pixel = value;
                    break;
                }
            }
        }
    }
    Release(source);
    Release(target);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y)
{
    GdiTable& table = Table("GetPixel");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return 0xFFFFFFFF;
    }
    // Only the target's bounds are checked, not the clip, so a window context can read anywhere in
    // the top-level picture relative to its origin. Unknown contexts and pixels out of range give
    // 0xFFFFFFFF, and a mono 1 reads as white.
    Target target = TargetOf(table, *context);
    COLORREF colour = 0xFFFFFFFF;
    const POINT origin = context->kind == DeviceContext::Kind::Memory ? POINT{} : context->origin;
    const POINT at{origin.x + x, origin.y + y};
    if (target.data != nullptr && at.x >= 0 && at.y >= 0 && at.x < target.width && at.y < target.height) {
        const uint32_t value = target.data[at.y * target.stride + at.x];
        colour = target.mono ? (value ? RGB(255, 255, 255) : RGB(0, 0, 0)) : Colour(value);
    }
    Release(target);
    return colour;
}

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour)
{
    GdiTable& table = Table("SetPixel");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr) {
        return 0xFFFFFFFF;
    }
    // Returns the requested colour, not the stored one; a mono target stores 1 for any non-zero
    // colour. As with GetPixel, only bounds limit the write, not the clip.
    DrawRecord record = Made("pixel", {POINT{x, y}});
    record.penColour = colour;
    Record(table, *context, record);
    Target target = TargetOf(table, *context);
    const POINT origin = context->kind == DeviceContext::Kind::Memory ? POINT{} : context->origin;
    const POINT at{origin.x + x, origin.y + y};
    if (target.data != nullptr && at.x >= 0 && at.y >= 0 && at.x < target.width && at.y < target.height) {
        target.data[at.y * target.stride + at.x] = target.mono ? (colour != 0 ? 1 : 0) : Pixel(colour);
    }
    Release(target);
    return colour;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int32_t length, SIZE* size)
{
    GdiTable& table = Table("GetTextExtentPoint32");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr || size == nullptr) {
        return FALSE;
    }
    *size = MeasureText(FontOf(table, *context), Piece(text, length));
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics)
{
    GdiTable& table = Table("GetTextMetrics");
    DeviceContext* context = table.Context(dc);
    if (context == nullptr || metrics == nullptr) {
        return FALSE;
    }
    *metrics = MeasureFont(FontOf(table, *context));
    return TRUE;
}

const std::vector<DrawRecord>* DrawRecordsOf(HDC dc)
{
    DeviceContext* context = Table("DrawRecordsOf").Context(dc);
    // Points into the context's own vector: it becomes invalid when the context is deleted, and
    // may move when more drawing appends to it.
    return context == nullptr ? nullptr : &context->records;
}

} // namespace ui
