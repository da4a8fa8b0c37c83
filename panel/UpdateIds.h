#pragma once
// Resource and control identifiers of the firmware-update pages.

#include <cstdint>

namespace panel {

enum : uint32_t {
    kDialogUpdate1 = 111,
    kDialogUpdate2 = 112,
};

// Update1 (111).
enum : int32_t {
    kIdcUpdateText2 = 1394,
    kIdcUpdateText1 = 1395,
};

// Update2 (112): row i is edit 1100 + i with its versions in 1397 + i.
enum : int32_t {
    kIdcUpdateAll = 1033,
    kIdcUpdateOlder = 1034,
    kIdcFirstUpdateRow = 1100,
    kIdcMainUpdateRow = 1115,
    kIdcIdentifyUnit = 1386,
    kIdcUpdateLink = 1393,
    kIdcUpdateStatus = 1396,
    kIdcFirstRowVersions = 1397,
    kIdcMainVersions = 1412,
};

} // namespace panel
