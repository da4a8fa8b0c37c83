/*
 * The recipient table sits behind a shared_ptr that each watch routine also holds. Register checks
 * the recipient, asks the transport to watch the class and maps a new registration number to the
 * watch id. The routine builds a narrow broadcast record and posts it only if the recipient is
 * still in the table. Unregister drops the number and stops the watch. Two separate mutexes guard
 * the table and the registrations.
 */
#include "platform/win32/DeviceNotifications.h"

#include "platform/win32/Caller.h"
#include "platform/win32/DevicePath.h"

#include <cstring>
#include <vector>

namespace win32 {

namespace {

// The platform hands the name as the notification spells it, which need not
// be enumeration's spelling; here it is in small letters.
std::string NotifiedPath(const std::u16string& link)
{
    std::string path = Narrow(UserPathOf(link));
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return path;
}

} // namespace

DeviceNotifications::DeviceNotifications() : mRecipients(std::make_shared<Recipients>()) {}

void DeviceNotifications::AddRecipient(HANDLE handle, NotificationRecipient* recipient)
{
    std::lock_guard guard(mRecipients->lock);
    mRecipients->byHandle[handle] = recipient;
}

void DeviceNotifications::RemoveRecipient(HANDLE handle)
{
    std::lock_guard guard(mRecipients->lock);
    mRecipients->byHandle.erase(handle);
}

HDEVNOTIFY DeviceNotifications::Register(Transport& transport, HANDLE recipient, const GUID& interfaceClass)
{
    {
        std::lock_guard guard(mRecipients->lock);
        // The recipient is checked only here. A recipient removed later is caught by the lookup
        // inside the routine.
        if (mRecipients->byHandle.count(recipient) == 0) {
            FailWith(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    const uint64_t watch = transport.WatchInterfaces(
        interfaceClass, [recipients = mRecipients, recipient, interfaceClass](bool arrival, const std::u16string& link) {
            const std::string path = NotifiedPath(link);
            // For a 10-character path the size is 28 + 10 + 1 = 39 bytes. The storage rounds up to
            // ten uint32 words, which also aligns the DWORD fields.
            const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
            std::vector<uint32_t> storage((size + 3) / 4);
            auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(storage.data());
            record->dbcc_size = DWORD(size);
            record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            record->dbcc_reserved = 0;
            record->dbcc_classguid = interfaceClass;
            std::memcpy(reinterpret_cast<char*>(record) + offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), path.c_str(),
                        path.size() + 1);
            // The table lock is held across Post, so Post must not add or remove recipients on
            // this same mutex.
            std::lock_guard guard(recipients->lock);
            auto found = recipients->byHandle.find(recipient);
            if (found != recipients->byHandle.end()) {
                found->second->Post(arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                    *reinterpret_cast<const DEV_BROADCAST_HDR*>(record));
            }
        });
    // A watch id of 0 means the transport refused.
    if (watch == 0) {
        FailWith(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard guard(mLock);
    // Numbers start at 1, so a registration handle is never null.
    const uintptr_t registration = mNextRegistration++;
    mRegistrations[registration] = watch;
    return reinterpret_cast<HDEVNOTIFY>(registration);
}

bool DeviceNotifications::Unregister(Transport& transport, HDEVNOTIFY registration)
{
    uint64_t watch = 0;
    {
        std::lock_guard guard(mLock);
        auto found = mRegistrations.find(reinterpret_cast<uintptr_t>(registration));
        if (found == mRegistrations.end()) {
            return false;
        }
        watch = found->second;
        mRegistrations.erase(found);
    }
    // The watch is stopped after mLock is released.
    transport.UnwatchInterfaces(watch);
    return true;
}

} // namespace win32
