#include "platform/kernel/RemoveLock.h"

#include "platform/kernel/Irql.h"

namespace kernel {

RemoveLock::RemoveLock(Kernel& kernel) : mRemoveEvent(kernel, NotificationEvent, false) {}

int32_t RemoveLock::Outstanding() const
{
    std::lock_guard guard(mLock);
    return mCount - (mRemoved ? 0 : 1);
}

bool RemoveLock::Removed() const
{
    std::lock_guard guard(mLock);
    return mRemoved;
}

void RemoveLock::Release(bool* reachedZero)
{
    std::lock_guard guard(mLock);
    const int32_t floor = mRemoved ? 0 : 1;
    if (mCount <= floor) {
        *reachedZero = false;
        VerifierFailure("remove lock released more often than it was acquired");
        return;
    }
    *reachedZero = --mCount == 0;
}

void IoInitializeRemoveLock(RemoveLock* lock, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard guard(lock->mLock);
    lock->mCount = 1;
    lock->mRemoved = false;
    KeClearEvent(&lock->mRemoveEvent);
}

NTSTATUS IoAcquireRemoveLock(RemoveLock* lock, const void*)
{
    std::lock_guard guard(lock->mLock);
    if (lock->mRemoved) {
        return STATUS_DELETE_PENDING;
    }
    ++lock->mCount;
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(RemoveLock* lock, const void*)
{
    bool zero = false;
    lock->Release(&zero);
    if (zero) {
        KeSetEvent(&lock->mRemoveEvent, 0, false);
    }
}

void IoReleaseRemoveLockAndWait(RemoveLock* lock, const void* tag)
{
    AssertBelowDispatch("IoReleaseRemoveLockAndWait");
    bool zero = false;
    {
        std::lock_guard guard(lock->mLock);
        if (lock->mRemoved) {
            VerifierFailure("IoReleaseRemoveLockAndWait called twice");
            return;
        }
        lock->mRemoved = true;
        zero = --lock->mCount == 0; // the device's own hold
    }
    if (zero) {
        VerifierFailure("IoReleaseRemoveLockAndWait without a hold of the caller's");
        KeSetEvent(&lock->mRemoveEvent, 0, false);
    } else {
        IoReleaseRemoveLock(lock, tag);
    }
    KeWaitForSingleObject(&lock->mRemoveEvent, nullptr);
}

} // namespace kernel
