#pragma once
// What the panel's tours share: a verdict line for a user action, and a
// control found by its id the way a person finds it on screen.

#include "platform/ui/Desktop.h"

#include <string>
#include <vector>

namespace rig {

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

} // namespace rig
