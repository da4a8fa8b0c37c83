// Device-interface notifications for windows.
#include "platform/ui/Desktop.h"

#include "platform/kernel/NarrowText.h"
#include "platform/ui/DeviceBroadcast.h"
#include "platform/ui/Messages.h"
#include "platform/win32/LastError.h"

#include <cstring>
#include <vector>

namespace ui {

HDEVNOTIFY Desktop::RegisterDeviceNotification(HWND hwnd, const kernel::GUID& interfaceClass)
{
    if (Find(hwnd) == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const uintptr_t id = mNextNotification++;
    mNotifications[id] = Notification{hwnd, interfaceClass};
    return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL Desktop::UnregisterDeviceNotification(HDEVNOTIFY notification)
{
    if (mNotifications.erase(reinterpret_cast<uintptr_t>(notification)) == 0) {
        win32::SetLastError(win32::ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void Desktop::DeviceInterfaceArrived(const kernel::GUID& interfaceClass, const std::u16string& path)
{
    BroadcastDeviceChange(DBT_DEVICEARRIVAL, interfaceClass, path);
}

void Desktop::DeviceInterfaceRemoved(const kernel::GUID& interfaceClass, const std::u16string& path)
{
    BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, interfaceClass, path);
}

void Desktop::BroadcastDeviceChange(WPARAM event, const kernel::GUID& interfaceClass, const std::u16string& path)
{
    const std::string narrow = kernel::Narrow(path);
    std::vector<uint8_t> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) + narrow.size() + 1, 0);
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(record.data());
    header->dbcc_size = uint32_t(record.size());
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header->dbcc_classguid = interfaceClass;
    std::memcpy(record.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name), narrow.c_str(), narrow.size() + 1);
    const auto send = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (CurrentProcess() != nullptr) {
            SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, win32::INFINITE);
        } else {
            Send(hwnd, message, wParam, lParam);
        }
    };
    std::vector<HWND> registered;
    for (const auto& [id, notification] : mNotifications) {
        if (notification.interfaceClass == interfaceClass) {
            registered.push_back(notification.hwnd);
        }
    }
    for (HWND hwnd : registered) {
        send(hwnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record.data()));
    }
    for (HWND hwnd : TopLevelWindows()) {
        send(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
}

} // namespace ui
