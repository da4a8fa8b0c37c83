#pragma once
// Resource libraries loaded as data: a resource module file (ResourceFiles.h)
// named by its absolute machine path. Nothing in the file runs; a relative
// path is not searched for, and a malformed file is refused.

#include "platform/ui/Types.h"

#include <string>

namespace ui {

// The module's handle, held by the calling process until it ends; nullptr
// (not absolute, no such file, or malformed) with the last error.
HINSTANCE LoadResourceLibrary(const std::string& machinePath);

} // namespace ui
