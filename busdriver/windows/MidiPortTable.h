#pragma once
// The driver's table of MIDI ports: which audio child device belongs to the
// expansion unit with a given serial. The functional device adds an entry
// when a unit starts and removes it when the unit stops or goes; the port
// naming looks a serial up. Only entries in use ever match.

#include "busdriver/core/SpinLock.h"

#include <cstdint>

namespace kernel {
class DeviceObject;
}

namespace windows {

class MidiPortTable {
public:
    static constexpr uint32_t kEntries = 16;

    struct Entry {
        bool mUsed;
        kernel::DeviceObject* mChildDevice;
        uint32_t mSerial;
    };

    MidiPortTable() = default;
    MidiPortTable(const MidiPortTable&) = delete;
    MidiPortTable& operator=(const MidiPortTable&) = delete;

    // Fills the first unused entry; false when all are in use.
    bool Add(kernel::DeviceObject* childDevice, uint32_t serial);
    // Clears the first used entry with this serial and child device; false
    // when there is none. Matching the device too keeps one unit's removal
    // from clearing another's entry.
    bool Remove(kernel::DeviceObject* childDevice, uint32_t serial);
    // Clears entry 0 (the driver's first device is being added).
    void ClearFirstEntry();
    // The child device of the first used entry with this serial, or null.
    kernel::DeviceObject* Find(uint32_t serial);
    // The same with a reference taken under the lock, so that the device
    // outlives a removal that runs meanwhile; the caller drops it.
    kernel::DeviceObject* ReferenceBySerial(uint32_t serial);

    Entry EntryAt(uint32_t index);

private:
    core::SpinLock mLock;
    Entry mEntries[kEntries] = {};
};

} // namespace windows
