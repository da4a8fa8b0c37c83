// Pictures of windows as PNG files, for people to look at.
#include "platform/ui/Desktop.h"
#include "platform/ui/GdiTable.h"

#include <system_error>

namespace ui {

// Settles the desktop first, then answers false for an unknown window or when it or any ancestor
// is hidden. The shot is cut from the top-level window's picture, which is made at the top's
// screen size when none exists yet.
bool Desktop::WritePicture(HWND hwnd, const std::filesystem::path& folder, const std::string& name)
{
    Settle();
    Window* window = Find(hwnd);
    for (Window* up = window; up != nullptr; up = up->parent) {
        if (!up->Visible()) {
            return false;
        }
    }
    if (window == nullptr) {
        return false;
    }
    Window* top = window;
    while (top->parent != nullptr) {
        top = top->parent;
    }
    Picture* picture = mGdi->ExistingPicture(top->handle);
    if (picture == nullptr || picture->surface == nullptr) {
        const RECT rect = ScreenRect(*top);
        picture = &mGdi->PictureOf(top->handle, rect.Width(), rect.Height());
    }
    const RECT topRect = ScreenRect(*top);
    const RECT rect = ScreenRect(*window);
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max<LONG>(rect.Width(), 1),
                                                       std::max<LONG>(rect.Height(), 1));
    cairo_t* cairo = cairo_create(part);
    // The source is offset by the top's origin minus the window's. With the top at (100, 50) and
    // the window at (120, 80), the top is drawn at (-20, -30) and the window's corner lands at (0,
    // 0).
    cairo_set_source_surface(cairo, picture->surface, topRect.left - rect.left, topRect.top - rect.top);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path final = folder / (name + ".png");
    // Writing to a side file and then renaming it means the .png is never seen half written; a
    // failed folder creation shows up as a failed write.
    const std::filesystem::path fresh = folder / (name + ".png.new");
    const bool written = cairo_surface_write_to_png(part, fresh.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(part);
    if (!written) {
        return false;
    }
    std::filesystem::rename(fresh, final, error);
    return !error;
}

} // namespace ui
