#pragma once
// A kernel spin lock as std::lock_guard takes it: its holder runs at
// DISPATCH_LEVEL, where the kernel refuses waits, paged memory and the
// registry, and the level it came from is kept for the release.

#include "platform/kernel/SpinLock.h"

namespace windows {

class KernelLock {
public:
    void lock()
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mLock, &previous);
        mHolderIrql = previous;
    }
    void unlock() { kernel::KeReleaseSpinLock(&mLock, mHolderIrql); }
    bool HeldByThisThread() const { return mLock.HeldByCaller(); }

private:
    kernel::SpinLock mLock;
    // Written only by the holder.
    kernel::Irql mHolderIrql = kernel::Irql::Passive;
};

} // namespace windows
