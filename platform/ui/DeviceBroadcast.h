#pragma once
// The header a WM_DEVICECHANGE for a device interface carries, and the filter
// a window registers with.

#include "platform/kernel/Guid.h"
#include "platform/ui/Types.h"

#include <cstddef>
#include <cstdint>

namespace ui {

struct DEV_BROADCAST_HDR {
    uint32_t dbch_size;
    uint32_t dbch_devicetype;
    uint32_t dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE {
    uint32_t dbcc_size;
    uint32_t dbcc_devicetype;
    uint32_t dbcc_reserved;
    kernel::GUID dbcc_classguid;
    // The device path, narrow, zero-terminated; the record runs on past it.
    char dbcc_name[1];
};

static_assert(sizeof(kernel::GUID) == 16);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_classguid) == 12);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) == 28);
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE) == 32);

} // namespace ui
