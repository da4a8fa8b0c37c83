/*
 * Implements spin locks over a std::mutex that records its owning thread. A second acquire by the
 * owner, or a release by another thread, is reported as a verifier failure and refused instead of
 * deadlocking or unlocking another thread's mutex.
 */
#include "platform/kernel/SpinLock.h"

namespace kernel {

namespace {
thread_local uint32_t tSpinLocksHeld = 0;
} // namespace

uint32_t SpinLocksHeldByCaller() { return tSpinLocksHeld; }

bool SpinLock::Lock()
{
    if (HeldByCaller()) {
        VerifierFailure("spin lock acquired again by the thread that holds it");
        return false;
    }
    mMutex.lock();
    mOwner = std::this_thread::get_id();
    ++tSpinLocksHeld;
    return true;
}

void SpinLock::Unlock()
{
    if (!HeldByCaller()) {
        VerifierFailure("spin lock released by a thread that does not hold it");
        return;
    }
    // The owner is cleared while the mutex is still held, so this can never erase the id of the
    // next thread to acquire it.
    mOwner = std::thread::id();
    --tSpinLocksHeld;
    mMutex.unlock();
}

void KeAcquireSpinLock(SpinLock* lock, Irql* oldIrql)
{
    *oldIrql = RaiseIrql(Irql::Dispatch);
    lock->Lock();
}

void KeReleaseSpinLock(SpinLock* lock, Irql oldIrql)
{
    lock->Unlock();
    LowerIrql(oldIrql);
}

void KeAcquireSpinLockAtDpcLevel(SpinLock* lock)
{
    if (CurrentIrql() != Irql::Dispatch) {
        VerifierFailure("KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    }
    lock->Lock();
}

void KeReleaseSpinLockFromDpcLevel(SpinLock* lock)
{
    lock->Unlock();
}

} // namespace kernel
