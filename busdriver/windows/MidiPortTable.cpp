/*
 * Each operation takes the spin lock and scans from entry 0 up, so the lowest match wins. Add
 * never checks for an existing serial, so when a serial appears twice Find returns the first.
 */
#include "busdriver/windows/MidiPortTable.h"

#include "platform/kernel/DeviceObject.h"

#include <mutex>

namespace windows {

bool MidiPortTable::Add(kernel::DeviceObject* childDevice, uint32_t serial)
{
    std::lock_guard guard(mLock);
    for (Entry& entry : mEntries) {
        if (!entry.mUsed) {
            entry = {true, childDevice, serial};
            return true;
        }
    }
    return false;
}

bool MidiPortTable::Remove(kernel::DeviceObject* childDevice, uint32_t serial)
{
    std::lock_guard guard(mLock);
    for (Entry& entry : mEntries) {
        if (entry.mUsed && entry.mSerial == serial && entry.mChildDevice == childDevice) {
            entry = {};
            return true;
        }
    }
    return false;
}

void MidiPortTable::ClearFirstEntry()
{
    std::lock_guard guard(mLock);
    mEntries[0] = {};
}

kernel::DeviceObject* MidiPortTable::Find(uint32_t serial)
{
    std::lock_guard guard(mLock);
    for (const Entry& entry : mEntries) {
        if (entry.mUsed && entry.mSerial == serial) {
            return entry.mChildDevice;
        }
    }
    return nullptr;
}

kernel::DeviceObject* MidiPortTable::ReferenceBySerial(uint32_t serial)
{
    std::lock_guard guard(mLock);
    for (const Entry& entry : mEntries) {
        // Unlike Find, this skips a used entry with a null device, so a later entry with the same
        // serial can still be found and referenced.
        if (entry.mUsed && entry.mSerial == serial && entry.mChildDevice != nullptr) {
            kernel::ObReferenceObject(entry.mChildDevice);
            return entry.mChildDevice;
        }
    }
    return nullptr;
}

MidiPortTable::Entry MidiPortTable::EntryAt(uint32_t index)
{
    std::lock_guard guard(mLock);
    // An index past the table gives an unused, zeroed entry, and the copy is taken under the lock.
    return index < kEntries ? mEntries[index] : Entry{};
}

} // namespace windows
