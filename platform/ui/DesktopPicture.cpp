// A picture of the whole desktop: the background, the taskbar's band (or its
// auto-hide strip), and the visible top-level windows in z-order.
#include "platform/ui/AppBars.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/GdiTable.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

// Settles the desktop, paints a kWidth by kHeight picture and writes it to folder as name plus
// ".png". It returns false when the PNG can't be written or the final rename fails.
bool Desktop::WriteDesktopPicture(const std::filesystem::path& folder, const std::string& name)
{
    Settle();
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cairo = cairo_create(screen);
    cairo_set_source_rgb(cairo, 0.0, 0.36, 0.52);
    cairo_paint(cairo);
    const RECT taskbar = AppBars().TaskbarRect();
    // A taskbar rectangle with zero width or height, such as one with nothing to show, draws no
    // band.
    if (taskbar.Width() > 0 && taskbar.Height() > 0) {
        cairo_set_source_rgb(cairo, 0.16, 0.16, 0.18);
        cairo_rectangle(cairo, taskbar.left, taskbar.top, taskbar.Width(), taskbar.Height());
        cairo_fill(cairo);
    }
    // Bottom of the z-order first.
    std::vector<HWND> order = TopLevelWindows();
    // TopLevelWindows lists the top of the z-order first, so the list is reversed and each later
    // window paints over the earlier ones.
    std::reverse(order.begin(), order.end());
    for (HWND hwnd : order) {
        Window* window = Find(hwnd);
        if (window == nullptr || !window->Visible()) {
            continue;
        }
        const RECT rect = ScreenRect(*window);
        Picture* picture = mGdi->ExistingPicture(hwnd);
        // A window with a picture surface has it placed at the window's screen origin and cut to
        // its rectangle; a window without one becomes a flat light-grey box.
        if (picture != nullptr && picture->surface != nullptr) {
            cairo_set_source_surface(cairo, picture->surface, rect.left, rect.top);
        } else {
            cairo_set_source_rgb(cairo, 0.94, 0.94, 0.94);
        }
        cairo_rectangle(cairo, rect.left, rect.top, rect.Width(), rect.Height());
        cairo_fill(cairo);
    }
    cairo_destroy(cairo);
    std::error_code error;
    // The folder error is not checked here; the PNG write below decides the result.
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path final = folder / (name + ".png");
    const std::filesystem::path fresh = folder / (name + ".png.new");
    // The picture is written under a ".new" name and renamed afterwards, so a failed write leaves
    // any earlier name.png in place.
    const bool written = cairo_surface_write_to_png(screen, fresh.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(screen);
    if (!written) {
        return false;
    }
    std::filesystem::rename(fresh, final, error);
    return !error;
}

} // namespace ui
