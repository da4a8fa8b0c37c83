/*
 * Registers the queue with its process's notifications for as long as it lives, stores a copy of
 * each posted broadcast record, and hands the copies out oldest first, all under one lock.
 */
#include "platform/win32/NotificationQueue.h"

#include "platform/win32/UserProcess.h"

#include <cstring>

namespace win32 {

NotificationQueue::NotificationQueue(UserProcess& process) : mProcess(process)
{
    mProcess.Notifications().AddRecipient(Handle(), this);
}

NotificationQueue::~NotificationQueue()
{
    mProcess.Notifications().RemoveRecipient(Handle());
}

bool NotificationQueue::Next(DeviceChange* change)
{
    std::lock_guard guard(mLock);
    if (mEntries.empty()) {
        return false;
    }
    *change = std::move(mEntries.front());
    mEntries.pop_front();
    return true;
}

size_t NotificationQueue::Size() const
{
    std::lock_guard guard(mLock);
    return mEntries.size();
}

void NotificationQueue::Post(DWORD event, const DEV_BROADCAST_HDR& record)
{
    DeviceChange change;
    change.mEvent = event;
    // Rounds the record's byte size up to whole 32-bit words, so a 30-byte record takes 8 words
    // (32 bytes), and the header casts read word-aligned storage.
    change.mRecord.resize((record.dbch_size + 3) / 4);
    std::memcpy(change.mRecord.data(), &record, record.dbch_size);
    std::lock_guard guard(mLock);
    mEntries.push_back(std::move(change));
}

} // namespace win32
