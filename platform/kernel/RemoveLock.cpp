/*
 * Counts holds on a device under mLock. The count starts at one hold that stands for the device
 * itself, and mHolders records how many holds each tag has. Acquisition fails once mRemoved is
 * set. Release signals mRemoveEvent when the count reaches zero, which can happen only after
 * removal dropped the device's hold. IoReleaseRemoveLockAndWait sets mRemoved, drops the device's
 * hold and the caller's, then waits on the event, reporting the remaining holders when the wait
 * times out.
 */
#include "platform/kernel/RemoveLock.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Pool.h"

#include <cstdio>

namespace kernel {

RemoveLock::RemoveLock(Kernel& kernel) : mRemoveEvent(kernel, NotificationEvent, false) {}

int32_t RemoveLock::Outstanding() const
{
    std::lock_guard guard(mLock);
    // Hides the device's own hold before removal: after initialisation and two acquisitions,
    // mCount is 3 and this returns 2.
    return mCount - (mRemoved ? 0 : 1);
}

bool RemoveLock::Removed() const
{
    std::lock_guard guard(mLock);
    return mRemoved;
}

void RemoveLock::Release(const void* holder, bool* reachedZero)
{
    std::lock_guard guard(mLock);
    // Before removal the device's hold keeps the count at 1 or more, so a count of 1 leaves
    // nothing for a caller to release.
    const int32_t floor = mRemoved ? 0 : 1;
    if (mCount <= floor) {
        *reachedZero = false;
        VerifierFailure("remove lock released more often than it was acquired");
        return;
    }
    auto found = mHolders.find(holder);
    // A tag with no entry in mHolders still decrements the count; only the per-tag record is
    // skipped.
    if (found != mHolders.end() && --found->second == 0) {
        mHolders.erase(found);
    }
    *reachedZero = --mCount == 0;
}

std::string RemoveLock::HoldersText() const
{
    std::string text;
    for (const auto& [holder, holds] : mHolders) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%p (%d)", text.empty() ? "" : ", ", holder, int(holds));
        text += line;
    }
    return text.empty() ? "none known" : text;
}

void IoInitializeRemoveLock(RemoveLock* lock, uint32_t tag, uint32_t, uint32_t)
{
    std::lock_guard guard(lock->mLock);
    lock->mCount = 1;
    lock->mRemoved = false;
    lock->mTag = tag;
    lock->mHolders.clear();
    KeClearEvent(&lock->mRemoveEvent);
}

NTSTATUS IoAcquireRemoveLock(RemoveLock* lock, const void* tag)
{
    std::lock_guard guard(lock->mLock);
    if (lock->mRemoved) {
        return STATUS_DELETE_PENDING;
    }
    ++lock->mCount;
    ++lock->mHolders[tag];
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(RemoveLock* lock, const void* tag)
{
    bool zero = false;
    lock->Release(tag, &zero);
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
    // A negative timeout is relative, in 100 ns units: 10 s gives -100,000,000.
    const int64_t timeout = -kRemoveLockWaitSeconds * 10'000'000;
    if (KeWaitForSingleObject(&lock->mRemoveEvent, &timeout) == STATUS_TIMEOUT) {
        std::lock_guard guard(lock->mLock);
        VerifierFailure("remove lock '" + PoolTagName(lock->mTag) + "' still held " +
                        std::to_string(lock->mCount) + " times after " + std::to_string(kRemoveLockWaitSeconds) +
                        " s of removal, by " + lock->HoldersText());
    }
}

} // namespace kernel
