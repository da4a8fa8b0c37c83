#pragma once
// What the Windows layer's devices share besides the core's unit table: the
// driver's registry path (the settings live under its "Parameters" subkey)
// and the MIDI port table that maps an expansion unit's serial to its audio
// child device. The driver-wide lock is a kernel spin lock.

#include "busdriver/core/DriverContext.h"
#include "busdriver/windows/KernelLock.h"
#include "busdriver/windows/MidiPortTable.h"

#include <string>

namespace windows {

class WinDriverContext : public core::DriverContext {
public:
    explicit WinDriverContext(std::u16string registryPath) : mRegistryPath(std::move(registryPath)) {}

    const std::u16string& RegistryPath() const { return mRegistryPath; }
    MidiPortTable& MidiPorts() { return mMidiPorts; }

    bool LockHeldByThisThread() const override { return mKernelLock.HeldByThisThread(); }

protected:
    void AcquireDriverLock() override { mKernelLock.lock(); }
    void ReleaseDriverLock() override { mKernelLock.unlock(); }

private:
    KernelLock mKernelLock;
    std::u16string mRegistryPath;
    MidiPortTable mMidiPorts;
};

} // namespace windows
