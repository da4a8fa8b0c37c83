/*
 * Keeps the published direct-call interfaces in one fixed table of 32 slots, each pairing a device
 * address with its object, and every scan holds one spin lock throughout. Add fills the first free
 * slot, InterfaceOf returns the object of the first slot whose address matches, and Remove empties
 * every matching slot.
 */
#include "busdriver/windows/DirectCallPublications.h"

#include "platform/kernel/SpinLock.h"

namespace windows {

namespace {

struct Publication {
    const void* mDevice;
    protocol::IDirectCallInterface* mObject;
};

// Driver-wide, as the entry that reads it is.
kernel::SpinLock gLock;
// A slot is free while its device is null, and all slots start free.
Publication gPublished[DirectCallPublications::kSlots] = {};

class Locked {
public:
    Locked() { kernel::KeAcquireSpinLock(&gLock, &mPrevious); }
    ~Locked() { kernel::KeReleaseSpinLock(&gLock, mPrevious); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    kernel::Irql mPrevious;
};

} // namespace

bool DirectCallPublications::Add(const void* device, protocol::IDirectCallInterface* object)
{
    Locked locked;
    for (Publication& slot : gPublished) {
        if (slot.mDevice == nullptr) {
            slot = {device, object};
            return true;
        }
    }
    return false;
}

void DirectCallPublications::Remove(const void* device)
{
    Locked locked;
    for (Publication& slot : gPublished) {
        if (slot.mDevice == device) {
            slot = {};
        }
    }
}

protocol::IDirectCallInterface* DirectCallPublications::InterfaceOf(const void* device)
{
    // Free slots hold a null device, so a null address would match them.
    if (device == nullptr) {
        return nullptr;
    }
    Locked locked;
    for (const Publication& slot : gPublished) {
        if (slot.mDevice == device) {
            return slot.mObject;
        }
    }
    return nullptr;
}

} // namespace windows
