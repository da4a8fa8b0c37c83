/*
 * Keeps the thread records a process creates, owned by the list and found by the record's address,
 * which serves as the handle. Records leave only through Reap, run by Add and Close, once the
 * handle is closed and the thread is done. Free-running threads are joined there or by JoinFree.
 * Wait polls the record's done flag, either through its lock-step or by delaying a millisecond per
 * step.
 */
#include "platform/win32/ProcessThreads.h"

#include "platform/win32/Transport.h"

namespace win32 {

ProcessThreads::~ProcessThreads()
{
    JoinFree();
}

void ProcessThreads::JoinFree()
{
    // The threads are moved out under the lock and joined after it is released, so a thread that
    // needs the lock while ending can still finish.
    std::vector<std::thread> free;
    {
        std::lock_guard guard(mLock);
        for (auto& record : mRecords) {
            if (record->mFree.joinable()) {
                free.push_back(std::move(record->mFree));
            }
        }
    }
    for (std::thread& thread : free) {
        thread.join();
    }
}

ThreadRecord* ProcessThreads::Add(std::unique_ptr<ThreadRecord> record, std::function<void()> freeBody)
{
    std::unique_lock guard(mLock);
    // Each new thread first clears out records that are both closed and done, so ended threads do
    // not pile up.
    Reap(guard);
    ++mCreated;
    ThreadRecord* added = record.get();
    mRecords.push_back(std::move(record));
    if (freeBody) {
        added->mFree = std::thread(std::move(freeBody));
    }
    return added;
}

std::optional<OsPriority> ProcessThreads::ApplyAtOs(ThreadRecord& record)
{
    std::lock_guard guard(mLock);
    // Holding the lock keeps JoinFree and Reap from taking the thread away while its native handle
    // is used.
    if (!record.mFree.joinable()) {
        return std::nullopt;
    }
    return ApplyOsPriority(record.mFree.native_handle(), record.mOsThread.load(), record.mPriority.load());
}

ThreadRecord* ProcessThreads::Find(HANDLE handle) const
{
    std::lock_guard guard(mLock);
    for (const auto& record : mRecords) {
        if (record.get() == handle && !record->mClosed) {
            return record.get();
        }
    }
    return nullptr;
}

bool ProcessThreads::Close(HANDLE handle)
{
    std::unique_lock guard(mLock);
    for (const auto& record : mRecords) {
        if (record.get() == handle && !record->mClosed) {
            record->mClosed = true;
            Reap(guard);
            return true;
        }
    }
    return false;
}

uint32_t ProcessThreads::Running() const
{
    std::lock_guard guard(mLock);
    uint32_t running = 0;
    for (const auto& record : mRecords) {
        running += record->mDone.load() ? 0 : 1;
    }
    return running;
}

uint32_t ProcessThreads::OpenHandles() const
{
    std::lock_guard guard(mLock);
    uint32_t open = 0;
    for (const auto& record : mRecords) {
        open += record->mClosed ? 0 : 1;
    }
    return open;
}

DWORD ProcessThreads::Wait(ThreadRecord& record, DWORD milliseconds, Transport& transport)
{
    if (record.mDone.load(std::memory_order_acquire)) {
        return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    const auto done = [&record] { return record.mDone.load(std::memory_order_acquire); };
    if (LockStep* lockStep = record.mLockStep) {
        // INFINITE becomes a limit of 2^60 cycles.
        const sim::Cycles limit = milliseconds == INFINITE ? sim::Cycles(1) << 60 : sim::CyclesFromMilliseconds(milliseconds);
        // A wait from within the record's current lock-step uses its Wait with a deadline on its
        // clock; any other caller drives it with RunUntil for the limit.
        if (LockStep::Current() == lockStep) {
            return lockStep->Wait(done, lockStep->Clock().Now() + limit) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
        return lockStep->RunUntil(done, limit) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // Free-running: virtual time passes a millisecond at a time, as in any wait.
    for (DWORD waited = 0; milliseconds == INFINITE || waited < milliseconds; ++waited) {
        if (done()) {
            return WAIT_OBJECT_0;
        }
        transport.Delay(1);
    }
    // One last check after the final delay, so a thread that ended during the last millisecond
    // counts as done.
    return done() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void ProcessThreads::Reap(std::unique_lock<std::mutex>&)
{
    for (auto it = mRecords.begin(); it != mRecords.end();) {
        ThreadRecord& record = **it;
        // Both are needed: an open handle may still be waited on, and a running thread still uses
        // its record.
        if (record.mClosed && record.mDone.load()) {
            if (record.mFree.joinable()) {
                record.mFree.join();
            }
            it = mRecords.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace win32
