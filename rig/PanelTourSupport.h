#pragma once
// What the panel's tours share: a verdict line for a user action, a
// control found by its id the way a person finds it on screen, its text,
// and a picture of the sheet with what it shows.

#include "panel/CMyPropertySheet.h"
#include "panel/PanelIds.h"
#include "platform/ui/Desktop.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace rig {

// Long enough for the driver to scan the surface once.
inline constexpr uint32_t kSurfaceScanMs = 20;

inline const char* Verdict(const std::string& why)
{
    return why.empty() ? "ok" : why.c_str();
}

inline ui::HWND Item(ui::Desktop& desktop, ui::HWND parent, intptr_t id)
{
    ui::Window* window = desktop.Find(parent);
    for (ui::Window* child : window == nullptr ? std::vector<ui::Window*>{} : window->children) {
        if (child->controlId == id) {
            return child->handle;
        }
    }
    return nullptr;
}

inline std::string Text(ui::Desktop& desktop, ui::HWND hwnd)
{
    ui::Window* window = desktop.Find(hwnd);
    return window == nullptr ? std::string("(none)") : window->text;
}

// What a reader of a picture of the sheet looks for first: the page shown
// and, on the Settings page, the sync text.
inline std::string ShownPage(ui::Desktop& desktop, const panel::CMyPropertySheet& sheet)
{
    const mfc::CPropertyPage* active = sheet.GetActivePage();
    std::string shown = "the page shown: \"" + (active == nullptr ? std::string("(none)") : Text(desktop, active->m_hWnd)) + "\"";
    if (active == &sheet.mSettingsPage) {
        shown += ", sync text \"" + Text(desktop, Item(desktop, sheet.mSettingsPage.m_hWnd, panel::kIdcSyncText)) + "\"";
    }
    return shown;
}

// A picture of the sheet, reported with what it shows.
inline bool Picture(std::FILE* out, ui::Desktop& desktop, const panel::CMyPropertySheet& sheet, const std::filesystem::path& folder,
                    const char* name)
{
    const bool written = desktop.WritePicture(sheet.m_hWnd, folder, name);
    std::fprintf(out, "    picture %s: %s; %s\n", (folder / (std::string(name) + ".png")).c_str(), written ? "written" : "FAILED",
                 ShownPage(desktop, sheet).c_str());
    return written;
}

} // namespace rig
