#pragma once
// The system's millisecond clock: virtual time since the machine started, a
// u32 that wraps as the platform's does.

#include "platform/win32/Types.h"

namespace win32 {

DWORD timeGetTime();

} // namespace win32
