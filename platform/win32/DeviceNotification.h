#pragma once
// Device-interface arrival and removal notifications. A program registers a
// recipient for one interface class; each change is posted to the recipient
// as an event code and a broadcast record naming the interface. Until there
// are windows the recipient is a notification queue the program drains on
// its own thread (NotificationQueue.h); a window is the same kind of
// recipient. The kernel's side only posts: nothing of the program runs on the
// Plug and Play or bus context.

#include "platform/win32/Types.h"

#include <cstddef>

namespace win32 {

using HDEVNOTIFY = void*;

inline constexpr DWORD DBT_DEVICEARRIVAL = 0x8000;
inline constexpr DWORD DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

// Variable length: the name runs on past the declared array to its terminator.
struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
};
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32 && sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid) == 12);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28);
using DEV_BROADCAST_DEVICEINTERFACE = DEV_BROADCAST_DEVICEINTERFACE_A;

// What a recipient is: something of the program that takes posted changes.
// Post runs on the thread that changed the interface and must only append.
class NotificationRecipient {
public:
    virtual ~NotificationRecipient() = default;
    virtual void Post(DWORD event, const DEV_BROADCAST_HDR& record) = 0;
};

// The filter is a device-interface record (type 5, size at least 32) naming
// the class; only DEVICE_NOTIFY_WINDOW_HANDLE. The recipient is the handle of
// a recipient of the calling process. Records are posted in narrow form;
// their path may be spelt in another letter case than enumeration's.
// nullptr and the last error on failure.
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, void* notificationFilter, DWORD flags);
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* notificationFilter, DWORD flags);
inline HDEVNOTIFY RegisterDeviceNotification(HANDLE recipient, void* notificationFilter, DWORD flags)
{
    return RegisterDeviceNotificationA(recipient, notificationFilter, flags);
}
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

} // namespace win32
