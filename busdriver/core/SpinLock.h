#pragma once
// The driver-wide lock: a spin lock, because selection is reached from the
// isochronous completion at dispatch level. It is held only for short walks
// and copies, never across a registry access, a synchronous bus request or a
// wait, and it is never taken twice by one thread (that would spin forever, so
// it fails loudly instead).

#include <atomic>
#include <cstdlib>
#include <thread>

namespace core {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock()
    {
        if (HeldByThisThread()) {
            std::abort();
        }
        if (mLocked.exchange(true, std::memory_order_acquire)) {
            mWaiters.fetch_add(1, std::memory_order_relaxed);
            do {
                while (mLocked.load(std::memory_order_relaxed)) {
                    std::this_thread::yield();
                }
            } while (mLocked.exchange(true, std::memory_order_acquire));
            mWaiters.fetch_sub(1, std::memory_order_relaxed);
        }
        mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    void unlock()
    {
        mOwner.store(std::thread::id(), std::memory_order_relaxed);
        mLocked.store(false, std::memory_order_release);
    }

    bool HeldByThisThread() const { return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Threads spinning for it now (what a test waits for to know a thread
    // has reached the lock).
    uint32_t Waiters() const { return mWaiters.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> mLocked{false};
    std::atomic<std::thread::id> mOwner{};
    std::atomic<uint32_t> mWaiters{0};
};

} // namespace core
