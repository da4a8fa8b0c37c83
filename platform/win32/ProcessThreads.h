#pragma once
// The threads a process created, by handle: what a wait on one of them and
// CloseHandle find. A record lives until its handle is closed and its thread
// has ended; the process joins what is left when it goes.

#include "platform/win32/LockStep.h"
#include "platform/win32/OsPriority.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace win32 {

class Transport;

struct ThreadRecord {
    DWORD mId = 0;
    std::atomic<int32_t> mPriority{0};
    std::atomic<bool> mDone{false};
    std::atomic<DWORD> mExitCode{0};
    bool mClosed = false;
    LockStep* mLockStep = nullptr;
    std::thread mFree; // a free-running thread
    bool mEndTaken = false; // its process's end reached it
    std::atomic<pid_t> mOsThread{0}; // its id at the OS, once it runs
};

class ProcessThreads {
public:
    ~ProcessThreads();

    // Given a body, the record's free-running thread starts under the list's
    // lock, so that neither JoinFree nor the thread's own first calls find
    // the record without its thread.
    ThreadRecord* Add(std::unique_ptr<ThreadRecord> record, std::function<void()> freeBody = {});
    ThreadRecord* Find(HANDLE handle) const;
    // False for a handle that is no thread of the process.
    bool Close(HANDLE handle);
    // Threads created and not yet ended.
    uint32_t Running() const;
    uint32_t Created() const { return mCreated; }
    // Handles of threads not yet closed.
    uint32_t OpenHandles() const;
    // Waits for the free-running threads to end (the records stay).
    void JoinFree();
    // A free-running thread's priority applied at the OS while it is not
    // joined; nothing for another thread.
    std::optional<OsPriority> ApplyAtOs(ThreadRecord& record);

    // WAIT_OBJECT_0 once the thread ended, WAIT_TIMEOUT after `milliseconds`
    // of virtual time. In lock-step the driver runs the clock meanwhile; a
    // free-running wait lets the clock pass as any wait does.
    DWORD Wait(ThreadRecord& record, DWORD milliseconds, Transport& transport);

private:
    void Reap(std::unique_lock<std::mutex>& guard);

    mutable std::mutex mLock;
    std::vector<std::unique_ptr<ThreadRecord>> mRecords;
    uint32_t mCreated = 0;
};

} // namespace win32
