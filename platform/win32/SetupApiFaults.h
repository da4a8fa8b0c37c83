#pragma once
// Failures a test can inject into a process's device enumeration.

#include "platform/win32/Types.h"

#include <optional>

namespace win32 {

struct SetupApiFaults {
    // SetupDiGetClassDevs makes no set.
    bool mNoClassSet = false;
    // The detail record of the interface at this index of a set cannot be
    // fetched (its size can still be asked).
    std::optional<DWORD> mDetailFailsAt;
};

} // namespace win32
