#pragma once
// Device paths as user mode writes them ("\\?\..." or "\\.\...") and as the
// kernel names the same links ("\??\..."), in both character widths. Device
// paths are plain ASCII; a narrow path is widened byte for byte.

#include "platform/kernel/NarrowText.h"

#include <optional>
#include <string>

namespace win32 {

std::u16string UserPathOf(const std::u16string& link);
// nullopt for a path that names no device.
std::optional<std::u16string> LinkOf(const std::u16string& userPath);

std::u16string Widen(const std::string& text);
// Characters outside ASCII become '?'.
using kernel::Narrow;

} // namespace win32
