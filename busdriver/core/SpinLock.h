#pragma once
// The driver-wide lock: a spin lock, because selection is reached from the
// isochronous completion at dispatch level. It is held only for short walks
// and copies, never across a registry access, a synchronous bus request or a
// wait, and it is never taken twice by one thread (that would spin forever, so
// it fails loudly instead).

#include <atomic>
#include <cstdlib>
#include <thread>

// Under ThreadSanitizer the lock says what it is, so that the lock-order
// checks see it as they see every other lock.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define VEXA_CORE_SPINLOCK_ANNOTATED 1
#endif
#endif

namespace core {

class SpinLock {
public:
#ifdef VEXA_CORE_SPINLOCK_ANNOTATED
    SpinLock() { __tsan_mutex_create(this, 0); }
    ~SpinLock() { __tsan_mutex_destroy(this, 0); }
#else
    SpinLock() = default;
#endif
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock()
    {
        if (HeldByThisThread()) {
            std::abort();
        }
#ifdef VEXA_CORE_SPINLOCK_ANNOTATED
        __tsan_mutex_pre_lock(this, 0);
#endif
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
#ifdef VEXA_CORE_SPINLOCK_ANNOTATED
        __tsan_mutex_post_lock(this, 0, 0);
#endif
    }

    void unlock()
    {
#ifdef VEXA_CORE_SPINLOCK_ANNOTATED
        __tsan_mutex_pre_unlock(this, 0);
#endif
        mOwner.store(std::thread::id(), std::memory_order_relaxed);
        mLocked.store(false, std::memory_order_release);
#ifdef VEXA_CORE_SPINLOCK_ANNOTATED
        __tsan_mutex_post_unlock(this, 0);
#endif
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
