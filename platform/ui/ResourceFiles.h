#pragma once
// Resource modules as files: JSON text, read as data (nothing in a file runs).
// A file holds one module; every key below is required, no other key is
// allowed, and a file that breaks any rule is refused whole.
//
//   {"format": "vexa-resources", "version": 1, "name": NAME,
//    "strings": [{"id": ID, "text": TEXT}, ...],
//    "menus":   [{"id": ID, "items": [ITEM, ...]}, ...],
//    "dialogs": [DIALOG, ...],
//    "icons":   [{"id": ID, "png": HEX}, ...]}
//
//   ITEM:    {"separator": true} | {"id": ID, "text": TEXT} | {"text": TEXT, "popup": [ITEM, ...]}
//   DIALOG:  {"id": ID or "name": NAME, "style": U32, "exStyle": U32, "x": S16, "y": S16,
//             "cx": S16, "cy": S16, "caption": TEXT, "font": NAME, "pointSize": S16,
//             "controls": [CONTROL, ...], "lists": [{"id": ID, "entries": [TEXT, ...]}, ...]}
//   CONTROL: {"class": NAME, "text": TEXT, "id": -1 or ID, "style": U32, "exStyle": U32,
//             "x": S16, "y": S16, "cx": S16, "cy": S16}
//
// ID is 1-65535, unique within its list (a dialog name likewise); U32 and S16
// are integers of that range, sizes (cx, cy, pointSize) not negative. TEXT is
// UTF-8 of at most 4096 bytes without a zero; NAME is 1-255 bytes without
// control characters. HEX is a PNG's bytes in hexadecimal, the picture at most
// 256 pixels on a side. Menus nest at most 4 deep with at most 256 items
// each; a popup is not empty. A file is at most 4 MiB. Bitmaps are not kept
// in files.

#include "platform/ui/Resources.h"

#include <optional>
#include <string>

namespace ui {

inline constexpr size_t kLargestResourceFile = size_t(4) << 20;

// The module, or nullopt with the first problem found.
std::optional<ResourceModule> ReadResourceModule(const std::string& bytes, std::string* problem = nullptr);
// The file for a module; empty when the module cannot be written (an icon
// without artwork, or anything a reader would refuse).
std::string WriteResourceModule(const ResourceModule& module);

} // namespace ui
