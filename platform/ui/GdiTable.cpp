/*
 * Keeps the tables behind the drawing interface: drawing objects, device contexts, each top-level
 * window's picture and each window's last-paint records, all looked up by handle value. Objects
 * and contexts take ids from one counter that steps by 4, so no context and object are given the
 * same value. A context counts as one selection of each of its bitmap, brush, pen and font, and
 * Delete refuses an object while that count is above zero. Stock objects are made once in the
 * constructor and survive both Delete and ReleaseProcess.
 */
#include "platform/ui/GdiTable.h"

#include <cstring>

namespace ui {

namespace {

// `none` sets nullBrushOrPen, which is how NULL_BRUSH and NULL_PEN are built.
std::unique_ptr<GdiObject> StockObject(GdiObject::Kind kind, COLORREF colour, bool none = false)
{
    auto object = std::make_unique<GdiObject>();
    object->kind = kind;
    object->stock = true;
    object->colour = colour;
    object->nullBrushOrPen = none;
    return object;
}

std::unique_ptr<GdiObject> StockFont(const char* face, LONG height)
{
    auto object = std::make_unique<GdiObject>();
    object->kind = GdiObject::Kind::Font;
    object->stock = true;
    object->font.lfHeight = height;
    object->font.lfWeight = FW_NORMAL;
    // Copies at most 31 characters, so the last byte of the zero-initialised face array stays as
    // the terminator.
    std::strncpy(object->font.lfFaceName, face, sizeof object->font.lfFaceName - 1);
    return object;
}

} // namespace

GdiTable::GdiTable()
{
    mStock[WHITE_BRUSH] = Add(StockObject(GdiObject::Kind::Brush, RGB(255, 255, 255)));
    mStock[BLACK_BRUSH] = Add(StockObject(GdiObject::Kind::Brush, RGB(0, 0, 0)));
    mStock[NULL_BRUSH] = Add(StockObject(GdiObject::Kind::Brush, 0, true));
    mStock[WHITE_PEN] = Add(StockObject(GdiObject::Kind::Pen, RGB(255, 255, 255)));
    mStock[BLACK_PEN] = Add(StockObject(GdiObject::Kind::Pen, RGB(0, 0, 0)));
    mStock[NULL_PEN] = Add(StockObject(GdiObject::Kind::Pen, 0, true));
    // "MS Sans Serif" at 8 points on a 96-dpi screen.
    mStock[ANSI_VAR_FONT] = Add(StockFont("MS Sans Serif", -11));
    mStock[DEFAULT_GUI_FONT] = Add(StockFont("MS Sans Serif", -11));
    // Puts 32 system-colour brushes under stock keys 100 to 131; for example, COLOR_WINDOW (5)
    // lands at key 105. Each colour is read once, here.
    for (int32_t index = 0; index < 32; ++index) {
        mStock[100 + index] = Add(StockObject(GdiObject::Kind::Brush, GetSysColor(index)));
    }
}

GdiTable::~GdiTable() = default;

HGDIOBJ GdiTable::Add(std::unique_ptr<GdiObject> object)
{
    // The handle is the id itself; objects and contexts share this counter.
    const uintptr_t id = mNext;
    mNext += 4;
    mObjects[id] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(id);
}

GdiObject* GdiTable::Object(HGDIOBJ handle) const
{
    auto found = mObjects.find(reinterpret_cast<uintptr_t>(handle));
    return found == mObjects.end() ? nullptr : found->second.get();
}

HGDIOBJ GdiTable::Stock(int32_t which) const
{
    auto found = mStock.find(which);
    return found == mStock.end() ? nullptr : found->second;
}

bool GdiTable::Delete(HGDIOBJ handle)
{
    GdiObject* object = Object(handle);
    if (object == nullptr) {
        return false;
    }
    // An object that is still selected into a context is kept, and refusedDeletes counts each
    // refusal.
    if (object->selected > 0) {
        ++refusedDeletes;
        return false;
    }
    // A stock object reports success but stays in the table.
    if (!object->stock) {
        mObjects.erase(reinterpret_cast<uintptr_t>(handle));
    }
    return true;
}

HDC GdiTable::AddContext(std::unique_ptr<DeviceContext> context)
{
    const uintptr_t id = mNext;
    mNext += 4;
    // Each non-null, known handle among the context's four selections gains one count; Object
    // returns null for the rest, so they are skipped.
    for (HGDIOBJ selected : {context->bitmap, context->brush, context->pen, context->font}) {
        if (GdiObject* object = Object(selected)) {
            ++object->selected;
        }
    }
    mContexts[id] = std::move(context);
    return reinterpret_cast<HDC>(id);
}

DeviceContext* GdiTable::Context(HDC dc) const
{
    auto found = mContexts.find(reinterpret_cast<uintptr_t>(dc));
    return found == mContexts.end() ? nullptr : found->second.get();
}

void GdiTable::DeleteContext(HDC dc)
{
    DeviceContext* context = Context(dc);
    if (context == nullptr) {
        return;
    }
    // Gives back one count for each object the context now holds, which matches what AddContext
    // added.
    for (HGDIOBJ selected : {context->bitmap, context->brush, context->pen, context->font}) {
        if (GdiObject* object = Object(selected)) {
            --object->selected;
        }
    }
    mContexts.erase(reinterpret_cast<uintptr_t>(dc));
}

// Creates the picture on first use. When the size changes, the surface is rebuilt as RGB24 and its
// old pixels are lost. Sizes are clamped to at least 1, so a 0 by 0 request gives a 1 by 1
// surface.
Picture& GdiTable::PictureOf(HWND top, int32_t width, int32_t height)
{
    std::unique_ptr<Picture>& picture = mPictures[top];
    if (picture == nullptr) {
        picture = std::make_unique<Picture>();
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (picture->surface == nullptr || cairo_image_surface_get_width(picture->surface) != width ||
        cairo_image_surface_get_height(picture->surface) != height) {
        if (picture->surface != nullptr) {
            cairo_surface_destroy(picture->surface);
        }
        picture->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    return *picture;
}

Picture* GdiTable::ExistingPicture(HWND top)
{
    auto found = mPictures.find(top);
    return found == mPictures.end() ? nullptr : found->second.get();
}

const std::vector<DrawRecord>* GdiTable::LastPaint(HWND hwnd) const
{
    auto found = mPaintRecords.find(hwnd);
    return found == mPaintRecords.end() ? nullptr : &found->second;
}

void GdiTable::ForgetWindow(HWND hwnd)
{
    mPictures.erase(hwnd);
    mPaintRecords.erase(hwnd);
    for (auto it = mContexts.begin(); it != mContexts.end();) {
        // The next position is taken first because DeleteContext erases the current entry.
        auto next = std::next(it);
        // Drops contexts drawn on the window itself as well as those whose top-level window it is.
        if (it->second->hwnd == hwnd || it->second->top == hwnd) {
            DeleteContext(reinterpret_cast<HDC>(it->first));
        }
        it = next;
    }
}

void GdiTable::ReleaseProcess(uint32_t process)
{
    // Contexts go first so their selection counts are returned before the process's objects are
    // erased.
    for (auto it = mContexts.begin(); it != mContexts.end();) {
        auto next = std::next(it);
        if (it->second->process == process) {
            DeleteContext(reinterpret_cast<HDC>(it->first));
        }
        it = next;
    }
    for (auto it = mObjects.begin(); it != mObjects.end();) {
        // Erases every non-stock object of the process, whatever its selection count.
        if (it->second->process == process && !it->second->stock) {
            it = mObjects.erase(it);
        } else {
            ++it;
        }
    }
}

size_t GdiTable::LiveObjects(uint32_t process) const
{
    size_t count = 0;
    for (const auto& [id, object] : mObjects) {
        // Counts what ReleaseProcess would erase.
        if (!object->stock && object->process == process) {
            ++count;
        }
    }
    return count;
}

} // namespace ui
