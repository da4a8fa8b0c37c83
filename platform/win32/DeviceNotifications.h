#pragma once
// A process's notification recipients and registrations. The kernel's
// routine for a registration holds the recipient table, not the process, so
// a change told while a recipient goes away finds it gone rather than freed.

#include "platform/win32/DeviceNotification.h"
#include "platform/win32/Transport.h"

#include <map>
#include <memory>
#include <mutex>

namespace win32 {

class DeviceNotifications {
public:
    DeviceNotifications();

    void AddRecipient(HANDLE handle, NotificationRecipient* recipient);
    void RemoveRecipient(HANDLE handle);

    // nullptr with the last error when the recipient is not one of the process's.
    HDEVNOTIFY Register(Transport& transport, HANDLE recipient, const GUID& interfaceClass);
    bool Unregister(Transport& transport, HDEVNOTIFY registration);

private:
    struct Recipients {
        std::mutex lock;
        std::map<HANDLE, NotificationRecipient*> byHandle;
    };

    std::shared_ptr<Recipients> mRecipients;
    std::mutex mLock;
    std::map<uintptr_t, uint64_t> mRegistrations; // registration -> the transport's watch
    uintptr_t mNextRegistration = 1;
};

} // namespace win32
