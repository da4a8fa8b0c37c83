/*
 * Keeps live menus built from resource modules in one table guarded by gLock and answers queries
 * on them by handle. A handle is a node's own address, and only each tree's root is registered, so
 * a pop-up's handle is resolved by walking every tree. Check marks live on the nodes, and
 * TrackPopupMenu posts the scripted choice once the lock is released.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"

#include <map>
#include <memory>
#include <mutex>

namespace ui {

namespace {

// items, checked and popups run in parallel; popups holds nullptr for an item without a pop-up so
// that the indexes stay aligned.
struct LiveMenu {
    std::vector<MenuItem> items;
    std::vector<bool> checked;
    // A pop-up of a loaded menu belongs to it.
    LiveMenu* parent = nullptr;
    std::vector<std::unique_ptr<LiveMenu>> popups;
};

// Menus are few and short-lived; one table serves every desktop's programs.
std::mutex gLock;
std::map<HMENU, std::unique_ptr<LiveMenu>> gMenus;

std::unique_ptr<LiveMenu> Make(const std::vector<MenuItem>& items, LiveMenu* parent)
{
    auto menu = std::make_unique<LiveMenu>();
    menu->items = items;
    menu->checked.assign(items.size(), false);
    menu->parent = parent;
    for (const MenuItem& item : items) {
        menu->popups.push_back(item.popup.empty() ? nullptr : Make(item.popup, menu.get()));
    }
    return menu;
}

LiveMenu* Find(HMENU handle)
{
    // The handle is only compared with live nodes and never dereferenced, so an unknown handle
    // yields nullptr.
    auto* menu = reinterpret_cast<LiveMenu*>(handle);
    for (const auto& [key, top] : gMenus) {
        std::vector<LiveMenu*> pending{top.get()};
        while (!pending.empty()) {
            LiveMenu* at = pending.back();
            pending.pop_back();
            if (at == menu) {
                return at;
            }
            for (const auto& popup : at->popups) {
                if (popup) {
                    pending.push_back(popup.get());
                }
            }
        }
    }
    return nullptr;
}

} // namespace

HMENU LoadMenu(HINSTANCE instance, UINT id)
{
    const ResourceModule* module = ModuleOf(instance);
    if (module == nullptr) {
        return nullptr;
    }
    auto found = module->menus.find(id);
    if (found == module->menus.end()) {
        return nullptr;
    }
    std::unique_ptr<LiveMenu> menu = Make(found->second.items, nullptr);
    // Each load builds a new tree, so two loads of one id keep separate check marks.
    const HMENU handle = reinterpret_cast<HMENU>(menu.get());
    std::lock_guard guard(gLock);
    gMenus[handle] = std::move(menu);
    return handle;
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard guard(gLock);
    // Only roots are keys, so a pop-up's handle gives FALSE; erasing a root frees its pop-ups, and
    // their handles then stop resolving.
    return gMenus.erase(menu) > 0 ? TRUE : FALSE;
}

HMENU GetSubMenu(HMENU handle, int32_t position)
{
    std::lock_guard guard(gLock);
    LiveMenu* menu = Find(handle);
    // For items File (pop-up), separator, Help (pop-up), position 1 gives nullptr, as does any
    // out-of-range position.
    if (menu == nullptr || position < 0 || size_t(position) >= menu->popups.size()) {
        return nullptr;
    }
    return reinterpret_cast<HMENU>(menu->popups[size_t(position)].get());
}

int32_t GetMenuItemCount(HMENU handle)
{
    std::lock_guard guard(gLock);
    LiveMenu* menu = Find(handle);
    return menu == nullptr ? -1 : int32_t(menu->items.size());
}

DWORD CheckMenuItem(HMENU handle, UINT id, UINT check)
{
    std::lock_guard guard(gLock);
    // An unknown handle pushes nullptr, which the loop skips, so the result is -1. Only the
    // MF_CHECKED bit of check is read: 0x8 sets the mark and 0 clears it.
    std::vector<LiveMenu*> pending{Find(handle)};
    while (!pending.empty()) {
        LiveMenu* menu = pending.back();
        pending.pop_back();
        if (menu == nullptr) {
            continue;
        }
        for (size_t i = 0; i < menu->items.size(); ++i) {
            if (!menu->items[i].separator && menu->items[i].popup.empty() && menu->items[i].id == id) {
                const DWORD previous = menu->checked[i] ? MF_CHECKED : MF_UNCHECKED;
                menu->checked[i] = (check & MF_CHECKED) != 0;
                return previous;
            }
            // Pop-ups are searched after the current level, and the first plain item found with
            // the id wins.
            if (menu->popups[i]) {
                pending.push_back(menu->popups[i].get());
            }
        }
    }
    return DWORD(-1);
}

UINT GetMenuState(HMENU handle, UINT id, UINT)
{
    std::lock_guard guard(gLock);
    LiveMenu* menu = Find(handle);
    // Only this menu's own items are searched, and the flags are not read.
    for (size_t i = 0; menu != nullptr && i < menu->items.size(); ++i) {
        if (menu->items[i].id == id && menu->items[i].popup.empty()) {
            return menu->checked[i] ? MF_CHECKED : MF_UNCHECKED;
        }
    }
    return UINT(-1);
}

BOOL TrackPopupMenu(HMENU handle, UINT, int32_t x, int32_t y, int32_t, HWND owner, const RECT*)
{
    Desktop& desktop = CallerDesktop("TrackPopupMenu");
    MenuTrack track;
    track.at = POINT{x, y};
    track.owner = owner;
    UINT chosen = 0;
    {
        std::lock_guard guard(gLock);
        LiveMenu* menu = Find(handle);
        if (menu == nullptr) {
            return FALSE;
        }
        std::string choice;
        // The choice is consumed even when no item matches it; an unknown menu returns before the
        // choice is taken.
        if (!desktop.Records().menuChoices.empty()) {
            choice = desktop.Records().menuChoices.front();
            desktop.Records().menuChoices.pop_front();
        }
        for (size_t i = 0; i < menu->items.size(); ++i) {
            const MenuItem& item = menu->items[i];
            track.items.push_back(item.separator ? std::string("-") : (menu->checked[i] ? "[x] " : "") + item.text);
            if (!choice.empty() && !item.separator && item.popup.empty() && item.text == choice) {
                // The text must match exactly, on plain items of this level only. Among duplicate
                // texts the last one wins, and an item with id 0 never posts.
                chosen = item.id;
            }
        }
    }
    track.chosen = chosen;
    desktop.Records().menuTracks.push_back(track);
    if (chosen != 0) {
        desktop.PostMessage(owner, WM_COMMAND, chosen, 0);
    }
    return TRUE;
}

} // namespace ui
