#pragma once
// Spin locks: acquiring one raises the caller to DISPATCH_LEVEL until it is
// released, so anything that may wait is a verifier failure while it is held.

#include "platform/kernel/Irql.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kernel {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    bool HeldByCaller() const { return mOwner.load() == std::this_thread::get_id(); }

private:
    friend void KeAcquireSpinLock(SpinLock* lock, Irql* oldIrql);
    friend void KeReleaseSpinLock(SpinLock* lock, Irql oldIrql);
    friend void KeAcquireSpinLockAtDpcLevel(SpinLock* lock);
    friend void KeReleaseSpinLockFromDpcLevel(SpinLock* lock);
    bool Lock();
    void Unlock();

    std::mutex mMutex;
    std::atomic<std::thread::id> mOwner{};
};

using KSPIN_LOCK = SpinLock;

inline void KeInitializeSpinLock(SpinLock*) {}
// Taking a lock the caller already holds is a verifier failure (it would hang).
void KeAcquireSpinLock(SpinLock* lock, Irql* oldIrql);
void KeReleaseSpinLock(SpinLock* lock, Irql oldIrql);
// Spin locks the calling thread holds now.
uint32_t SpinLocksHeldByCaller();
// For callers already at DISPATCH_LEVEL (a verifier failure otherwise).
void KeAcquireSpinLockAtDpcLevel(SpinLock* lock);
void KeReleaseSpinLockFromDpcLevel(SpinLock* lock);

} // namespace kernel
