#pragma once
// Resource modules: each program and shared library keeps its strings,
// dialog templates, bitmaps and icons in code. A module's handle is its
// HINSTANCE. Template coordinates are dialog units.

#include "platform/ui/Menus.h"
#include "platform/ui/Types.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

struct DialogItem {
    std::string className;
    std::string text;
    int32_t id = -1;
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
    std::string caption;
    std::string font = "MS Shell Dlg";
    int16_t pointSize = 8;
    std::vector<DialogItem> items;
    // The initialisation data: a combo box's items by its id, added at creation.
    std::map<int32_t, std::vector<std::string>> initData;
};

struct BitmapResource {
    int32_t width = 0;
    int32_t height = 0;
    // Draws the picture at start-up (through cairo, on a 32-bit surface).
    std::function<void(void* cairoContext)> draw;
};

struct ResourceModule {
    std::string name;
    std::map<UINT, std::string> strings;
    std::map<UINT, DialogTemplate> dialogs;
    // Templates known by name rather than by id.
    std::map<std::string, DialogTemplate> namedDialogs;
    std::map<UINT, BitmapResource> bitmaps;
    std::vector<UINT> icons;
    // The pictures of icons that have one, drawn as bitmaps are.
    std::map<UINT, BitmapResource> iconImages;
    std::map<UINT, MenuResource> menus;

    HINSTANCE Handle() const { return reinterpret_cast<HINSTANCE>(const_cast<ResourceModule*>(this)); }
};

// Every module compiled into the build registers itself once, so that the
// template checker sees them all.
std::vector<const ResourceModule*>& AllResourceModules();
struct ResourceModuleRegistration {
    explicit ResourceModuleRegistration(const ResourceModule& module) { AllResourceModules().push_back(&module); }
};

// The module behind an instance handle (a process's own, or a library's).
const ResourceModule* ModuleOf(HINSTANCE instance);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const std::string& name);
// The string's length, 0 when it is missing.
int32_t LoadString(HINSTANCE instance, UINT id, char* buffer, int32_t size);

// A bitmap of the module, drawn now through cairo (a 32-bit bitmap), and an
// icon of it; nullptr when the module has none by that id.
HBITMAP LoadBitmap(HINSTANCE instance, UINT id);
HICON LoadIcon(HINSTANCE instance, UINT id);

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;
inline constexpr UINT LR_LOADFROMFILE = 0x10;
// A bitmap of the module by id (as LoadBitmap). The stand-in reads no image
// files: LR_LOADFROMFILE answers nullptr with ERROR_FILE_NOT_FOUND.
HANDLE LoadImage(HINSTANCE instance, const char* name, UINT type, int32_t width, int32_t height, UINT flags);

// Dialog base units are constants, whatever the template's font.
inline constexpr LONG kDialogBaseX = 6;
inline constexpr LONG kDialogBaseY = 13;
inline RECT DialogUnitsToPixels(RECT units)
{
    return RECT{units.left * kDialogBaseX / 4, units.top * kDialogBaseY / 8, units.right * kDialogBaseX / 4,
                units.bottom * kDialogBaseY / 8};
}

// Problems of a template: ids not unique (-1 excepted), controls outside the
// dialog, visible controls overlapping where no group box holds the other.
std::vector<std::string> CheckDialogTemplate(const DialogTemplate& dialog);

} // namespace ui
