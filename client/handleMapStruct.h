#pragma once
// One device path this client opened, and the handle it got for it.

#include "platform/win32/Types.h"

#include <string>

namespace client {

struct handleMapStruct {
    std::string devname; // compared without regard to letter case
    win32::HANDLE handle;
};

} // namespace client
