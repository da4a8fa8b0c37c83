/*
 * Implements kernel mutexes as dispatcher objects. A waiter is let through by Ready and recorded
 * by Take, and KeReleaseMutex undoes one Take per call, then signals the dispatcher so that
 * blocked waiters look again. The owner and depth are read under the dispatcher lock. Each thread
 * also counts the distinct mutexes it holds. Under ThreadSanitizer the wait and release hooks
 * report lock and unlock events for the mutex.
 */
#include "platform/kernel/Mutex.h"

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

// Under ThreadSanitizer the mutex says what it is: its state lives under the
// dispatcher lock, which the detector would otherwise take for the only lock.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define VEXA_KERNEL_MUTEX_ANNOTATED 1
#endif
#endif

namespace kernel {

namespace {
// Per thread, this counts mutexes rather than acquisitions. It rises on a mutex's first
// acquisition and falls on its last release.
thread_local uint32_t tMutexesHeld = 0;
}

uint32_t MutexesHeldByCaller()
{
    return tMutexesHeld;
}

Mutex::Mutex(Kernel& kernel, uint32_t level) : DispatcherObject(kernel), mLevel(level)
{
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
    __tsan_mutex_create(this, 0);
#endif
}

Mutex::~Mutex()
{
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
    __tsan_mutex_destroy(this, 0);
#endif
}

void Mutex::WaitStarting([[maybe_unused]] bool timed)
{
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
    // A timed wait is reported as a try-lock, because it may end without the mutex.
    __tsan_mutex_pre_lock(this, timed ? __tsan_mutex_try_lock : 0);
#endif
}

void Mutex::WaitEnded([[maybe_unused]] bool timed, [[maybe_unused]] bool taken)
{
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
    // A timed wait that did not get the mutex is reported as a failed try-lock, so the detector
    // records no ownership.
    const unsigned flags = (timed ? __tsan_mutex_try_lock : 0) | (taken ? 0 : __tsan_mutex_try_lock_failed);
    __tsan_mutex_post_lock(this, flags, 0);
#endif
}

bool Mutex::OwnedByCaller() const
{
    // The dispatcher lock is taken here because the owner and depth change under it.
    std::lock_guard guard(mKernel.GetDispatcher().Lock());
    return mDepth > 0 && mOwner == std::this_thread::get_id();
}

bool Mutex::Ready() const
{
    // The owner may wait again and succeed. This recursion is why Take counts depth instead of
    // failing.
    return mDepth == 0 || mOwner == std::this_thread::get_id();
}

void Mutex::Take()
{
    // Only the first acquisition sets the owner. A second Take by the same thread just raises the
    // depth from 1 to 2.
    if (mDepth == 0) {
        mOwner = std::this_thread::get_id();
        ++tMutexesHeld;
    }
    ++mDepth;
}

int32_t KeReleaseMutex(Mutex* mutex, bool /*wait*/)
{
    Dispatcher& dispatcher = mutex->mKernel.GetDispatcher();
    {
        std::lock_guard guard(dispatcher.Lock());
        // On failure nothing changes and 0 is still returned.
        if (mutex->mDepth == 0 || mutex->mOwner != std::this_thread::get_id()) {
            VerifierFailure("KeReleaseMutex of a mutex the caller does not own");
            return 0;
        }
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
        // Before the release takes effect: the next owner's lock follows it.
        __tsan_mutex_pre_unlock(mutex, 0);
#endif
        // With depth 2, the first release leaves the caller as owner. Only the second clears the
        // owner and the per-thread count.
        if (--mutex->mDepth == 0) {
            mutex->mOwner = std::thread::id();
            --tMutexesHeld;
        }
#ifdef VEXA_KERNEL_MUTEX_ANNOTATED
        __tsan_mutex_post_unlock(mutex, 0);
#endif
    }
    // Signal runs after the dispatcher lock is dropped, and on every release, even when the depth
    // is still above zero.
    dispatcher.Signal();
    return 0;
}

int32_t KeReadStateMutex(Mutex* mutex)
{
    std::lock_guard guard(mutex->mKernel.GetDispatcher().Lock());
    return mutex->mDepth == 0 ? 1 : 0;
}

} // namespace kernel
