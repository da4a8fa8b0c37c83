#pragma once
// The desktop's drawing objects and contexts, and the picture (a cairo image
// surface) of each top-level window.

#include "platform/ui/DrawRecord.h"
#include "platform/ui/Gdi.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {

struct GdiObject {
    enum class Kind : uint8_t { Brush, Pen, Bitmap, Font };
    Kind kind = Kind::Brush;
    uint32_t process = 0;
    bool stock = false;
    int32_t selected = 0;
    COLORREF colour = 0;
    bool nullBrushOrPen = false;
    int32_t penWidth = 1;
    bool squareCaps = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 32;
    // 0x00RRGGBB per pixel; 0 or 1 for a 1-bit bitmap.
    std::vector<uint32_t> pixels;
    LOGFONT font;
};

// One text-out: where, what, in which colour and font.
struct TextOutRecord {
    uint32_t process = 0;
    // The window drawn on; none for a memory context.
    HWND window = nullptr;
    POINT at;
    std::string text;
    COLORREF colour = 0;
    std::string face;
    LONG height = 0;
};

struct DeviceContext {
    enum class Kind : uint8_t { Window, Client, Paint, Memory };
    Kind kind = Kind::Memory;
    HWND hwnd = nullptr;
    // The top-level window whose picture it draws into.
    HWND top = nullptr;
    uint32_t process = 0;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColour = 0x000000;
    COLORREF backColour = 0xFFFFFF;
    int32_t backMode = OPAQUE;
    POINT current;
    // Where its (0, 0) lies on the picture, and what of it may be drawn.
    POINT origin;
    RECT clip;
    std::vector<DrawRecord> records;
};

struct Picture {
    cairo_surface_t* surface = nullptr;
    std::vector<DrawRecord> log;
    ~Picture()
    {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

class GdiTable {
public:
    GdiTable();
    ~GdiTable();

    HGDIOBJ Add(std::unique_ptr<GdiObject> object);
    GdiObject* Object(HGDIOBJ handle) const;
    HGDIOBJ Stock(int32_t which) const;
    bool Delete(HGDIOBJ handle);

    HDC AddContext(std::unique_ptr<DeviceContext> context);
    DeviceContext* Context(HDC dc) const;
    void DeleteContext(HDC dc);

    // The picture of a top-level window, made (or remade at a new size) on use.
    Picture& PictureOf(HWND top, int32_t width, int32_t height);
    Picture* ExistingPicture(HWND top);
    std::vector<DrawRecord>& PaintRecords(HWND hwnd) { return mPaintRecords[hwnd]; }
    const std::vector<DrawRecord>* LastPaint(HWND hwnd) const;

    void ForgetWindow(HWND hwnd);
    void ReleaseProcess(uint32_t process);
    size_t LiveObjects(uint32_t process) const;

    // Every text-out of every context, memory ones too, for tests to read;
    // and the deletes refused because the object was selected.
    std::vector<TextOutRecord> textOuts;
    uint32_t refusedDeletes = 0;
    // Fonts of these faces (any letter case) cannot be made.
    std::set<std::string> failingFaces;

private:
    std::map<uintptr_t, std::unique_ptr<GdiObject>> mObjects;
    std::map<uintptr_t, std::unique_ptr<DeviceContext>> mContexts;
    std::map<int32_t, HGDIOBJ> mStock;
    std::map<HWND, std::unique_ptr<Picture>> mPictures;
    std::map<HWND, std::vector<DrawRecord>> mPaintRecords;
    uintptr_t mNext = 0x1000000;
};

} // namespace ui
