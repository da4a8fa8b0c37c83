#pragma once
// The names of the surface controls a MIDI-programming word can name, one
// table per surface layout. Rows are searched in order and the first match
// wins; each table ends with a row whose name is null.

#include <cstdint>

namespace client {

struct ControlNameRow {
    uint8_t mKind; // a MidiMapping control kind
    uint8_t mKey;  // the control key, flag bit cleared
    const char* mName;
};

using ControlNameTable = ControlNameRow[];

// For a unit whose hardware-version byte 2 is non-zero (surface layout B).
extern const ControlNameTable kLayoutBControlNames;
// For a unit whose hardware-version byte 2 is zero (surface layout A).
extern const ControlNameTable kLayoutAControlNames;

// The name of the first row with this kind and key; null when none has them.
const char* FindControlName(const ControlNameRow* table, uint32_t kind, uint32_t key);

// "Bank 1" to "Bank 4" for banks 0-3, "-" for 4 (no bank), "" for 5-7.
const char* BankName(uint32_t bank);

} // namespace client
