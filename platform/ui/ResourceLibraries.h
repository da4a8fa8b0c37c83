#pragma once
// Resource libraries loaded as data: a machine file that names one of the
// resource modules compiled into the build ("resource-module NAME" on its
// first line). Nothing in the file runs; a file that names no module, or
// holds anything else, is refused.

#include "platform/ui/Types.h"

#include <string>

namespace ui {

// What such a library file holds.
std::string ResourceLibraryContents(const std::string& moduleName);
// The module a library file's contents name, or "" when they are malformed.
std::string ResourceLibraryModuleName(const std::string& contents);
// The module's handle, or nullptr (no such file, or malformed) with the last error.
HINSTANCE LoadResourceLibrary(const std::string& machinePath);

} // namespace ui
