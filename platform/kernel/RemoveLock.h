#pragma once
// The remove lock: the count of requests (and other work) outstanding on a
// device. Removal releases its own hold and waits until the count is zero;
// once removal began, new acquisitions fail with STATUS_DELETE_PENDING. A
// hold never released would hang removal: after a bounded wait it is a
// verifier failure that names the lock and the holders, and removal goes on.

#include "platform/kernel/Event.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kernel {

class Kernel;

class RemoveLock {
public:
    explicit RemoveLock(Kernel& kernel);
    RemoveLock(const RemoveLock&) = delete;
    RemoveLock& operator=(const RemoveLock&) = delete;

    // Holds taken and not yet released.
    int32_t Outstanding() const;
    bool Removed() const;

private:
    friend NTSTATUS IoAcquireRemoveLock(RemoveLock* lock, const void* tag);
    friend void IoReleaseRemoveLock(RemoveLock* lock, const void* tag);
    friend void IoReleaseRemoveLockAndWait(RemoveLock* lock, const void* tag);
    friend void IoInitializeRemoveLock(RemoveLock* lock, uint32_t tag, uint32_t maxLockedMinutes, uint32_t highWatermark);

    void Release(const void* holder, bool* reachedZero);
    // The holders not yet released, for the report of a removal that waited too long.
    std::string HoldersText() const;

    mutable std::mutex mLock;
    int32_t mCount = 1; // one for the device itself until removal
    bool mRemoved = false;
    uint32_t mTag = 0;
    // The tag each hold was taken with, and how many holds it has.
    std::map<const void*, int32_t> mHolders;
    Event mRemoveEvent;
};

using IO_REMOVE_LOCK = RemoveLock;

void IoInitializeRemoveLock(RemoveLock* lock, uint32_t tag, uint32_t maxLockedMinutes, uint32_t highWatermark);
NTSTATUS IoAcquireRemoveLock(RemoveLock* lock, const void* tag);
// Releasing more often than acquired is a verifier failure.
void IoReleaseRemoveLock(RemoveLock* lock, const void* tag);
// Called by removal with one hold of its own: releases it and the device's,
// then waits (on the virtual clock) until every other hold is released, at
// most kRemoveLockWaitSeconds.
inline constexpr int64_t kRemoveLockWaitSeconds = 10;
void IoReleaseRemoveLockAndWait(RemoveLock* lock, const void* tag);

} // namespace kernel
