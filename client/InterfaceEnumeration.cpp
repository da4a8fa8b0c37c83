/*
 * Fetches one interface's detail record in two SetupDi calls. The first asks only for the needed
 * size; the second fills a buffer of that size. The set scope destroys its list only when its
 * handle is valid.
 */
#include "client/InterfaceEnumeration.h"

#include "platform/win32/LastError.h"

#include <new>

namespace client {

using namespace win32;

DeviceInfoSetScope::~DeviceInfoSetScope()
{
    if (Valid()) {
        SetupDiDestroyDeviceInfoList(mSet);
    }
}

DWORD InterfaceDetail::Fetch(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data)
{
    mStorage.reset();
    DWORD needed = 0;
    // The result is ignored; only the size written to needed is used.
    SetupDiGetDeviceInterfaceDetailA(set, data, nullptr, 0, &needed, nullptr);
    // Never below the fixed struct, so cbSize and the start of the path always fit.
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        needed = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    }
    // Bytes round up to whole 32-bit words, for example 13 bytes become 4 words (16 bytes).
    std::unique_ptr<uint32_t[]> storage(new (std::nothrow) uint32_t[(needed + 3) / 4]);
    if (!storage) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    // cbSize is the fixed struct size, not the buffer size.
    detail->cbSize = sizeof *detail;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    if (!SetupDiGetDeviceInterfaceDetailA(set, data, detail, needed, nullptr, &info)) {
        return GetLastError();
    }
    // Storage is kept only on success; after a failed Fetch, mStorage stays empty from the reset
    // above.
    mStorage = std::move(storage);
    return ERROR_SUCCESS;
}

const char* InterfaceDetail::Path() const
{
    // Dereferences mStorage, so a Fetch must have succeeded first.
    return reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(mStorage.get())->DevicePath;
}

} // namespace client
