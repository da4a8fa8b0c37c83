#pragma once
// A module's icon written as a PNG file, so that a person can look at it.

#include "platform/ui/Resources.h"

#include <filesystem>
#include <string>

namespace rig {

// Writes `folder`/`name`.png; false when the icon has no picture or the file
// could not be written.
bool WriteIconPicture(const ui::ResourceModule& module, ui::UINT id, const std::filesystem::path& folder,
                      const std::string& name);

} // namespace rig
