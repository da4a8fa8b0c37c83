#pragma once
// The button action table: every row a button code, the events, protocol
// modes and modifier state it applies in, and the action it performs. The
// button engine walks the rows of a button's code in table order.

#include <cstdint>
#include <span>

namespace core {

enum ButtonEvent : uint8_t { kButtonPress = 1, kButtonRelease = 2 };

inline constexpr uint8_t kAnyShift = 0xFF;

// A mode or an event the engine indexes by: exactly one bit. (Not
// std::has_single_bit, which is a library call where the processor has no
// population count.)
inline constexpr bool IsOneBit(uint8_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The action types the engine knows.
enum ButtonActionType : uint16_t {
    kActionLogButton = 1,
    kActionNote = 2,
    kActionWrappedNote = 3,
    kActionSystemNote = 4,
    kActionZonePort = 5,
    kActionControllerBF = 6,
    kActionControllerBE = 7,
    kActionUnitEvent = 11,
    kActionModifier = 12,
    kActionVarClear = 13,
    kActionVarToggle = 14,
    kActionVarIncrement = 15,
    kActionVarDecrement = 16,
    kActionVarSetBit = 17,
    kActionVarFlipBit = 18,
    kActionVarToggleIndexed = 19,
    kActionVariantPage = 20,
    kActionVariantBand = 21,
    kActionModeStep = 22,
    kActionModeStepTo = 23,
};

struct ButtonAction {
    uint16_t mCode;
    uint8_t mEvents; // ButtonEvent bits
    uint8_t mModes;  // mode bits
    uint8_t mShift;  // kAnyShift, or the exact modifier state
    uint16_t mType;
    uint16_t mP1;
    uint16_t mP2;
};

inline constexpr uint32_t kButtonActionRows = 295;

// The table, in order.
std::span<const ButtonAction> ButtonActionTable();

// The positions in the table of the rows of one code, in table order; empty
// for a code no row has.
std::span<const uint16_t> ButtonRowsOfCode(uint16_t code);
// Of those, the rows that apply in `mode` on `event`, each a single bit:
// empty when either is not.
std::span<const uint16_t> ButtonRowsOfCode(uint16_t code, uint8_t mode, uint8_t event);

} // namespace core
