#pragma once
// A notification recipient that is a queue: the kernel's side appends, the
// program takes the entries on its own thread. Lives inside one process.

#include "platform/win32/DeviceNotification.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

class UserProcess;

struct DeviceChange {
    DWORD mEvent = 0; // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    std::vector<uint32_t> mRecord;

    // The broadcast record, as a window would get it with the message.
    const DEV_BROADCAST_HDR* Header() const { return reinterpret_cast<const DEV_BROADCAST_HDR*>(mRecord.data()); }
    const DEV_BROADCAST_DEVICEINTERFACE_A* Interface() const
    {
        return reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(mRecord.data());
    }
};

class NotificationQueue : public NotificationRecipient {
public:
    explicit NotificationQueue(UserProcess& process);
    ~NotificationQueue() override;
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // The recipient handle to register notifications for.
    HANDLE Handle() { return this; }

    // The oldest entry; false when there is none.
    bool Next(DeviceChange* change);
    size_t Size() const;

    void Post(DWORD event, const DEV_BROADCAST_HDR& record) override;

private:
    UserProcess& mProcess;
    mutable std::mutex mLock;
    std::deque<DeviceChange> mEntries;
};

} // namespace win32
