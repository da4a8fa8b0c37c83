#pragma once
// What the Windows layer's devices share besides the core's unit table: the
// driver's registry path (the settings live under its "Parameters" subkey)
// and the MIDI port table that maps an expansion unit's serial to its audio
// child device. The driver-wide lock is a kernel spin lock: its holder runs
// at DISPATCH_LEVEL, where the kernel refuses waits, paged memory and the
// registry.

#include "busdriver/core/DriverContext.h"
#include "busdriver/windows/MidiPortTable.h"

#include "platform/kernel/SpinLock.h"

#include <string>

namespace windows {

class WinDriverContext : public core::DriverContext {
public:
    explicit WinDriverContext(std::u16string registryPath) : mRegistryPath(std::move(registryPath)) {}

    const std::u16string& RegistryPath() const { return mRegistryPath; }
    MidiPortTable& MidiPorts() { return mMidiPorts; }

    bool LockHeldByThisThread() const override { return mKernelLock.HeldByCaller(); }

protected:
    void AcquireDriverLock() override
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mKernelLock, &previous);
        mLockIrql = previous;
    }
    void ReleaseDriverLock() override { kernel::KeReleaseSpinLock(&mKernelLock, mLockIrql); }

private:
    kernel::SpinLock mKernelLock;
    // The holder's level before it took the lock; written only by the holder.
    kernel::Irql mLockIrql = kernel::Irql::Passive;
    std::u16string mRegistryPath;
    MidiPortTable mMidiPorts;
};

} // namespace windows
