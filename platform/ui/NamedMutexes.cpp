/*
 * Tracks mutex handles for each process, with an open count for each name, so Create reports
 * ERROR_ALREADY_EXISTS while any handle to that name stays open. Names can be marked as denied,
 * and unnamed mutexes never collide with each other.
 */
#include "platform/ui/NamedMutexes.h"

#include "platform/ui/Messages.h"
#include "platform/win32/LastError.h"

namespace ui {

HANDLE NamedMutexes::Create(uint32_t process, const char* name)
{
    const std::string key = name == nullptr ? "" : name;
    if (!key.empty() && mDenied.count(key) != 0) {
        win32::SetLastError(win32::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Handles step by 4 from mNext. An empty name is never counted, so each unnamed Create
    // succeeds with ERROR_SUCCESS.
    const bool existed = !key.empty() && mHandles.count(key) != 0;
    const uintptr_t value = mNext;
    mNext += 4;
    mOpen[value] = Handle{process, key};
    if (!key.empty()) {
        ++mHandles[key];
    }
    win32::SetLastError(existed ? ERROR_ALREADY_EXISTS : win32::ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(value);
}

bool NamedMutexes::Close(uint32_t process, HANDLE handle)
{
    auto found = mOpen.find(reinterpret_cast<uintptr_t>(handle));
    if (found == mOpen.end() || found->second.process != process) {
        return false;
    }
    const std::string name = found->second.name;
    mOpen.erase(found);
    // At a count of zero the name is dropped, so the next Create of that name reports success
    // again.
    if (!name.empty() && --mHandles[name] == 0) {
        mHandles.erase(name);
    }
    return true;
}

void NamedMutexes::CloseAllOf(uint32_t process)
{
    for (auto it = mOpen.begin(); it != mOpen.end();) {
        // The next iterator is saved first because Close erases the current entry, which would
        // invalidate it.
        auto next = std::next(it);
        if (it->second.process == process) {
            Close(process, reinterpret_cast<HANDLE>(it->first));
        }
        it = next;
    }
}

void NamedMutexes::DenyAccess(const std::string& name, bool deny)
{
    if (deny) {
        mDenied.insert(name);
    } else {
        mDenied.erase(name);
    }
}

} // namespace ui
