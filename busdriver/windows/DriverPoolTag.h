#pragma once
// The tag on every pool block the bus driver allocates.

#include "platform/kernel/Pool.h"

namespace windows {

inline constexpr kernel::PoolTag kDriverPoolTag = kernel::PoolTagOf("Wdm ");

} // namespace windows
