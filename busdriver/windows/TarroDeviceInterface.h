#pragma once
// The interface class under which every unit's functional device is
// published; user-mode clients find the units by it.

#include "platform/kernel/Guid.h"

namespace windows {

// {7C586ABB-CFC2-4075-9212-65047BC3CA4C}
inline constexpr kernel::GUID GUID_TarroDeviceInterface = {
    0x7C586ABB, 0xCFC2, 0x4075, {0x92, 0x12, 0x65, 0x04, 0x7B, 0xC3, 0xCA, 0x4C}};

} // namespace windows
