// Where the mouse goes.
#include "platform/ui/Desktop.h"

#include "platform/ui/Messages.h"

#include <cctype>

namespace ui {

namespace {

// Compares ASCII case-insensitively after checking the length, so "Static" matches "STATIC" but
// "STATICX" does not.
bool Named(const Window& window, const char* name)
{
    const std::string& own = window.windowClass->name;
    if (own.size() != std::char_traits<char>::length(name)) {
        return false;
    }
    for (size_t i = 0; i < own.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(own[i])) != std::toupper(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// Group boxes, statics without SS_NOTIFY and tooltips let the mouse through.
bool Transparent(const Window& window)
{
    if (Named(window, "STATIC")) {
        return (window.style & SS_NOTIFY) == 0;
    }
    if (Named(window, "BUTTON")) {
        return (window.style & BS_TYPEMASK) == BS_GROUPBOX;
    }
    return Named(window, "tooltips_class32");
}

} // namespace

// mTopLevel is topmost first, so the first top-level window that contains the point wins.
HWND Desktop::WindowFromPoint(POINT point)
{
    for (Window* top : mTopLevel) {
        if (top->destroyed || !top->Visible() || !top->Enabled() || !ScreenRect(*top).Contains(point)) {
            continue;
        }
        Window* hit = top;
        // Each step descends into the first child, in children order, that contains the point. It
        // stops once no child matches or the point falls outside the current window's client area.
        for (bool descended = true; descended;) {
            descended = false;
            if (!ClientScreenRect(*hit).Contains(point)) {
                break;
            }
            for (Window* child : hit->children) {
                // A transparent child is skipped, so the point lands on its parent or on a later
                // sibling.
                if (!child->destroyed && child->Visible() && child->Enabled() && !Transparent(*child) &&
                    ScreenRect(*child).Contains(point)) {
                    hit = child;
                    descended = true;
                    break;
                }
            }
        }
        return hit->handle;
    }
    return nullptr;
}

} // namespace ui
