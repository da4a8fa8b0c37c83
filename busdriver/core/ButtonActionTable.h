#pragma once
// The button action table: every row a button code, the events, protocol
// modes and modifier state it applies in, and the action it performs. The
// button engine walks the rows of a button's code in table order.

#include <array>
#include <bit>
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
// Codes below this have rows (the table checks it when compiled).
inline constexpr uint32_t kButtonCodes = 0x5B;
// The mode bits and event bits rows name.
inline constexpr uint32_t kButtonModeBits = 5;
inline constexpr uint32_t kButtonEventBits = 2;

// The table, in order.
extern const std::array<ButtonAction, kButtonActionRows> kButtonActions;
inline std::span<const ButtonAction> ButtonActionTable() { return kButtonActions; }

// Some of the table's rows sorted by code, each code's rows in table order,
// as their positions in the table.
struct ButtonCodeIndex {
    std::array<uint16_t, kButtonCodes + 1> mFirst; // where each code's rows begin
    std::array<uint16_t, kButtonActionRows> mRows;

    std::span<const uint16_t> RowsOf(uint16_t code) const
    {
        if (code >= kButtonCodes) {
            return {};
        }
        return std::span<const uint16_t>(mRows).subspan(mFirst[code], size_t(mFirst[code + 1] - mFirst[code]));
    }
};

// The rows of each mode bit on each event bit, built when compiled: inline
// for the button engine, which looks a code up on every edge.
using ButtonModeEventIndex = std::array<std::array<ButtonCodeIndex, kButtonEventBits>, kButtonModeBits>;
extern const ButtonModeEventIndex kButtonRowsByModeAndEvent;

// The positions in the table of the rows of one code, in table order; empty
// for a code no row has.
std::span<const uint16_t> ButtonRowsOfCode(uint16_t code);

// Of those, the rows that apply in `mode` on `event`, each a single bit:
// empty when either is not.
inline std::span<const uint16_t> ButtonRowsOfCode(uint16_t code, uint8_t mode, uint8_t event)
{
    if (!IsOneBit(mode) || !IsOneBit(event)) {
        return {};
    }
    const uint32_t modeBit = uint32_t(std::countr_zero(mode));
    const uint32_t eventBit = uint32_t(std::countr_zero(event));
    if (modeBit >= kButtonModeBits || eventBit >= kButtonEventBits) {
        return {};
    }
    return kButtonRowsByModeAndEvent[modeBit][eventBit].RowsOf(code);
}

} // namespace core
