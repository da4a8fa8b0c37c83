#pragma once
// The unit's set/clear control register. A written word names control bits
// (0-7) to set in its bits 8-15 and to clear in its bits 16-23; 0x2000000 sets
// and 0x4000000 clears bit 24. A read returns control bits 0-7 and bit 24.
//
// Control bits: 0 mParameter56, 1 mCoaxSource, 2, 3 and 7 mParameter48,
// 4 mParameter16 (bit 24 tells its value 2 from 3), 5 streaming, 6
// mMasterFaderMode.

#include <cstdint>

namespace protocol {

inline constexpr uint32_t kControlBitsMask = 0x010000FF;
inline constexpr uint32_t kControlBit24 = 0x01000000;
inline constexpr uint32_t kControlSet24 = 0x02000000;
inline constexpr uint32_t kControlClear24 = 0x04000000;

inline constexpr uint32_t kControlStreamingBit = 1u << 5;
inline constexpr uint32_t kControlStartStreaming = 0x2000;
inline constexpr uint32_t kControlStopStreaming = 0x200000;

// What the register holds after `written` is written over `current`. No word
// the driver writes both sets and clears one bit; should one, the clear wins.
constexpr uint32_t ApplyControlWord(uint32_t current, uint32_t written)
{
    uint32_t bits = current & kControlBitsMask;
    bits |= (written >> 8) & 0xFF;
    if (written & kControlSet24) {
        bits |= kControlBit24;
    }
    bits &= ~((written >> 16) & 0xFF);
    if (written & kControlClear24) {
        bits &= ~kControlBit24;
    }
    return bits;
}

// The word written for each settings field; an unknown value writes the
// table's "other" word.
constexpr uint32_t Parameter16Word(uint32_t value)
{
    switch (value) {
    case 1: return 0x100000;
    case 2: return 0x2001000;
    case 3: return 0x4001000;
    default: return 0;
    }
}

constexpr uint32_t MasterFaderModeWord(uint32_t value) { return value == 2 ? 0x4000u : 0x400000u; }

constexpr uint32_t Parameter48Word(uint32_t value)
{
    switch (value) {
    case 1: return 0xC0000;
    case 2: return 0x840800;
    case 3: return 0x48800;
    case 4: return 0x80400;
    default: return 0;
    }
}

constexpr uint32_t CoaxSourceWord(uint32_t value)
{
    switch (value) {
    case 1: return 0x20000;
    case 2: return 0x200;
    default: return 0;
    }
}

constexpr uint32_t Parameter56Word(uint32_t value)
{
    switch (value) {
    case 1: return 0x10000;
    case 2: return 0x100;
    default: return 0;
    }
}

// The fields as a read of the register reports them.
struct ControlFields {
    uint32_t mParameter16;
    uint32_t mMasterFaderMode;
    uint32_t mParameter48;
    uint32_t mCoaxSource;
    uint32_t mParameter56;

    friend constexpr bool operator==(const ControlFields&, const ControlFields&) = default;
};

constexpr bool ControlBit(uint32_t value, uint32_t bit) { return (value >> bit) & 1u; }

constexpr ControlFields DecodeControlFields(uint32_t value)
{
    ControlFields fields{};
    fields.mParameter16 = !ControlBit(value, 4) ? 1 : ControlBit(value, 24) ? 2 : 3;
    fields.mMasterFaderMode = ControlBit(value, 6) ? 2 : 1;
    fields.mParameter48 = ControlBit(value, 2) ? 4 : !ControlBit(value, 3) ? 1 : !ControlBit(value, 7) ? 2 : 3;
    fields.mCoaxSource = ControlBit(value, 1) ? 2 : 1;
    fields.mParameter56 = ControlBit(value, 0) ? 2 : 1;
    return fields;
}

} // namespace protocol
