// Units arriving and leaving while the bar runs.
#include "lcd/CGlimmerBar.h"

#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"

namespace lcd {

void CGlimmerBar::HandleDeviceChange(DWORD event, const DEV_BROADCAST_HDR* header)
{
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(header);
    const std::string path = record->dbcc_name;
    if (event == DBT_DEVICEARRIVAL) {
        const win32::HDEVINFO set = win32::SetupDiCreateDeviceInfoList(nullptr, nullptr);
        if (set == win32::INVALID_HANDLE_VALUE) {
            return;
        }
        win32::SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (win32::SetupDiOpenDeviceInterfaceA(set, path.c_str(), 0, &data)) {
            DWORD required = 0;
            if (win32::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr) ||
                win32::GetLastError() == win32::ERROR_INSUFFICIENT_BUFFER) {
                AddDevicePath(path);
            }
        }
        win32::SetupDiDestroyDeviceInfoList(set);
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        // The library's removal closes the entry whatever its letter case and
        // marks the units changed; the bar writes no debug text of its own.
        RemoveDevicePath(path);
    }
}

} // namespace lcd
