#pragma once
// The remove lock: the count of requests (and other work) outstanding on a
// device. Removal releases its own hold and waits until the count is zero;
// once removal began, new acquisitions fail with STATUS_DELETE_PENDING.

#include "platform/kernel/Event.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <mutex>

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

    void Release(bool* reachedZero);

    mutable std::mutex mLock;
    int32_t mCount = 1; // one for the device itself until removal
    bool mRemoved = false;
    Event mRemoveEvent;
};

using IO_REMOVE_LOCK = RemoveLock;

void IoInitializeRemoveLock(RemoveLock* lock, uint32_t tag, uint32_t maxLockedMinutes, uint32_t highWatermark);
NTSTATUS IoAcquireRemoveLock(RemoveLock* lock, const void* tag);
// Releasing more often than acquired is a verifier failure.
void IoReleaseRemoveLock(RemoveLock* lock, const void* tag);
// Called by removal with one hold of its own: releases it and the device's,
// then waits (on the virtual clock) until every other hold is released.
void IoReleaseRemoveLockAndWait(RemoveLock* lock, const void* tag);

} // namespace kernel
