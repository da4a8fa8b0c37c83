/*
 * Checks a device-interface filter and registers the recipient for its class with the process's
 * notification table. The narrow and wide calls share one path, since only the leading fields and
 * the class are read. Unregistering an unknown handle fails with ERROR_INVALID_HANDLE.
 */
#include "platform/win32/DeviceNotification.h"

#include "platform/win32/Caller.h"
#include "platform/win32/UserProcess.h"

#include <cstring>

namespace win32 {

namespace {

HDEVNOTIFY Register(const char* call, HANDLE recipient, const void* filter, DWORD flags)
{
    UserProcess& process = CallerProcess(call);
    if (filter == nullptr || flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The narrow and wide filters agree up to the name, which a filter leaves empty.
    DEV_BROADCAST_DEVICEINTERFACE_A record;
    // A full 32 bytes are copied from the filter, so the caller's record must be at least that
    // long. The copy also gives an aligned local to read from.
    std::memcpy(&record, filter, sizeof record);
    // A declared size below 32 or a type other than 5 is refused.
    if (record.dbcc_size < sizeof record || record.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return process.Notifications().Register(process.GetTransport(), recipient, record.dbcc_classguid);
}

} // namespace

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, void* notificationFilter, DWORD flags)
{
    return Register("RegisterDeviceNotificationA", recipient, notificationFilter, flags);
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* notificationFilter, DWORD flags)
{
    return Register("RegisterDeviceNotificationW", recipient, notificationFilter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    UserProcess& process = CallerProcess("UnregisterDeviceNotification");
    return process.Notifications().Unregister(process.GetTransport(), handle) ? TRUE : FailWith(ERROR_INVALID_HANDLE);
}

} // namespace win32
