/*
 * Finds the resources behind an instance handle and answers strings, dialog templates, bitmaps and
 * icons from them, and checks dialog templates for layout problems. ModuleOf resolves a handle
 * through the current process first (its own module, then its loaded libraries) and then through
 * the registry that registrations fill. Every loader goes through it and answers nullptr or 0 when
 * no module matches.
 */
#include "platform/ui/Resources.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiTable.h"
#include "platform/ui/Messages.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace ui {

std::vector<const ResourceModule*>& AllResourceModules()
{
    // A function-local static is built on first use, so registrations running in other files'
    // static initialisers find it ready whatever their order.
    static std::vector<const ResourceModule*> modules;
    return modules;
}

const ResourceModule* ModuleOf(HINSTANCE instance)
{
    ProgramProcess* process = CurrentProcess();
    // A null handle means the current process's own module, as its own instance does.
    if (process != nullptr && (instance == nullptr || instance == process->Instance())) {
        return process->Resources();
    }
    if (process != nullptr) {
        for (const auto& library : process->ResourceLibraries()) {
            if (library->Handle() == instance) {
                return library.get();
            }
        }
    }
    // Without a current process a null handle falls through to here and matches nothing, since
    // each Handle() is a module's address.
    for (const ResourceModule* module : AllResourceModules()) {
        if (module->Handle() == instance) {
            return module;
        }
    }
    return nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id)
{
    const ResourceModule* module = ModuleOf(instance);
    if (module == nullptr) {
        return nullptr;
    }
    auto found = module->dialogs.find(id);
    return found == module->dialogs.end() ? nullptr : &found->second;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const std::string& name)
{
    const ResourceModule* module = ModuleOf(instance);
    if (module == nullptr) {
        return nullptr;
    }
    auto found = module->namedDialogs.find(name);
    return found == module->namedDialogs.end() ? nullptr : &found->second;
}

int32_t LoadString(HINSTANCE instance, UINT id, char* buffer, int32_t size)
{
    const ResourceModule* module = ModuleOf(instance);
    // With no buffer or no room, nothing is written and 0 comes back.
    if (module == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    auto found = module->strings.find(id);
    if (found == module->strings.end()) {
        buffer[0] = '\0';
        return 0;
    }
    // Leaves room for the terminator: "Hello" with size 4 copies "Hel" and answers 3. An empty
    // string and a missing one both answer 0.
    const size_t length = std::min<size_t>(found->second.size(), size_t(size - 1));
    std::memcpy(buffer, found->second.data(), length);
    buffer[length] = '\0';
    return int32_t(length);
}

HANDLE LoadImage(HINSTANCE instance, const char* name, UINT type, int32_t, int32_t, UINT flags)
{
    if ((flags & LR_LOADFROMFILE) != 0) {
        win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (type != IMAGE_BITMAP) {
        return nullptr;
    }
    // The name pointer's value is taken as the id, as MAKEINTRESOURCE packs one; the requested
    // width and height play no part.
    return reinterpret_cast<HANDLE>(LoadBitmap(instance, UINT(reinterpret_cast<uintptr_t>(name))));
}

HBITMAP LoadBitmap(HINSTANCE instance, UINT id)
{
    const ResourceModule* module = ModuleOf(instance);
    if (module == nullptr) {
        return nullptr;
    }
    auto found = module->bitmaps.find(id);
    if (found == module->bitmaps.end() || found->second.width <= 0 || found->second.height <= 0) {
        return nullptr;
    }
    const BitmapResource& resource = found->second;
    // A 32-bit bitmap of the resource's size; without a drawing function it is returned blank.
    HBITMAP bitmap = CreateBitmap(resource.width, resource.height, 1, 32, nullptr);
    if (bitmap == nullptr || !resource.draw) {
        return bitmap;
    }
    GdiObject* object = CallerDesktop("LoadBitmap").Gdi().Object(reinterpret_cast<HGDIOBJ>(bitmap));
    // Wraps the bitmap's own pixels without copying them, with a stride of width times 4 bytes to
    // match 32 bits per pixel; RGB24 leaves each pixel's top byte unused.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(object->pixels.data()),
                                                                   CAIRO_FORMAT_RGB24, resource.width, resource.height,
                                                                   resource.width * 4);
    cairo_t* cairo = cairo_create(surface);
    resource.draw(cairo);
    cairo_destroy(cairo);
    // The flush makes sure cairo's drawing has reached the pixel memory before the surface, which
    // does not own that memory, is destroyed.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return bitmap;
}

HICON LoadIcon(HINSTANCE instance, UINT id)
{
    const ResourceModule* module = ModuleOf(instance);
    if (module == nullptr || (std::find(module->icons.begin(), module->icons.end(), id) == module->icons.end() &&
                              module->iconImages.count(id) == 0)) {
        return nullptr;
    }
    // An icon is known by its module and id; nothing draws it here.
    return reinterpret_cast<HICON>(uintptr_t(0x1C000000) + id);
}

namespace {

// A closed combo's height in dialog units.
constexpr int32_t kClosedComboHeight = 12;

bool SameClass(const std::string& a, const char* b)
{
    // Compares ASCII letters without case, so "Button" matches "BUTTON"; strings of different
    // lengths fail at once.
    if (a.size() != std::strlen(b)) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool GroupBox(const DialogItem& item)
{
    return SameClass(item.className, "BUTTON") && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool Inside(const DialogItem& outer, const DialogItem& inner)
{
    // Edges count as inside, so a control exactly filling the group box is held by it.
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

bool Overlap(const DialogItem& a, const DialogItem& b)
{
    // The comparisons are strict: a control ending at x 10 and one starting at x 10 only share an
    // edge and do not overlap.
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

} // namespace

std::vector<std::string> CheckDialogTemplate(const DialogTemplate& dialog)
{
    std::vector<std::string> problems;
    std::set<int32_t> ids;
    for (const DialogItem& item : dialog.items) {
        const std::string name = "control " + std::to_string(item.id) + " \"" + item.text + "\"";
        // Each repeat of an id after its first use is reported; -1 may appear any number of times.
        if (item.id != -1 && !ids.insert(item.id).second) {
            problems.push_back(name + ": id used twice");
        }
        // A drop-down combo's height is that of its list when dropped.
        const bool dropDown = SameClass(item.className, "COMBOBOX") && (item.style & 0x3) != CBS_SIMPLE;
        // Only the closed height must fit: a drop-down combo at y 50 with cy 100, in a dialog 80
        // high, is checked as 50 + 12 = 62 and passes.
        const int32_t height = dropDown ? std::min<int32_t>(item.cy, kClosedComboHeight) : item.cy;
        if (item.x < 0 || item.y < 0 || item.x + item.cx > dialog.cx || item.y + height > dialog.cy) {
            problems.push_back(name + ": outside the dialog");
        }
    }
    for (size_t i = 0; i < dialog.items.size(); ++i) {
        for (size_t k = i + 1; k < dialog.items.size(); ++k) {
            const DialogItem& a = dialog.items[i];
            const DialogItem& b = dialog.items[k];
            if (!(a.style & WS_VISIBLE) || !(b.style & WS_VISIBLE) || !Overlap(a, b)) {
                continue;
            }
            // A group box that wholly holds the other control is an expected overlap; a control
            // only partly inside it is still reported.
            if ((GroupBox(a) && Inside(a, b)) || (GroupBox(b) && Inside(b, a))) {
                continue;
            }
            problems.push_back("controls " + std::to_string(a.id) + " \"" + a.text + "\" and " + std::to_string(b.id) +
                               " \"" + b.text + "\" overlap");
        }
    }
    return problems;
}

} // namespace ui
