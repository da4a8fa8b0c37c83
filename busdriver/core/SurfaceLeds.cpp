// The LED states: LEDs 3-8, 10-17, 34-73 and 87-89, one byte each.
#include "busdriver/core/SurfaceLeds.h"

namespace core {

namespace {

struct LedRange {
    uint16_t mFirst;
    uint16_t mLast;
};

// In state-slot order.
constexpr LedRange kStateRanges[] = {{3, 8}, {10, 17}, {34, 73}, {87, 89}};

// The refresh order; LED 8 comes last of all, after LED 104.
constexpr LedRange kRefreshOrder[] = {{3, 7}, {10, 13}, {14, 17}, {34, 49}, {58, 65}, {50, 57}, {66, 73}, {87, 89}};

// Sums the inclusive range lengths, 6 + 8 + 40 + 3 = 57; the static_assert stops the build if
// kStateRanges and kSurfaceLedStates ever disagree.
constexpr uint32_t StateSlots()
{
    uint32_t slots = 0;
    for (const LedRange& range : kStateRanges) {
        slots += range.mLast - range.mFirst + 1u;
    }
    return slots;
}
static_assert(StateSlots() == kSurfaceLedStates);

void Hand(const SurfaceEmulator& surface, uint16_t led, uint8_t state)
{
    surface.mCallbacks.mSetLed(surface.mCallbacks.mDevice, led, state);
}

} // namespace

// Slots follow the ranges back to back, so an LED's index is the slots of all earlier ranges plus
// its offset: LED 34 gives 6 + 8 + 0 = 14, while LED 9 falls between ranges and gives none.
std::optional<uint32_t> LedStateIndex(uint16_t led)
{
    uint32_t base = 0;
    for (const LedRange& range : kStateRanges) {
        if (led >= range.mFirst && led <= range.mLast) {
            return base + (led - range.mFirst);
        }
        base += range.mLast - range.mFirst + 1u;
    }
    return std::nullopt;
}

bool SetLedState(SurfaceEmulator& surface, uint16_t led, uint8_t state)
{
    const std::optional<uint32_t> index = LedStateIndex(led);
    if (!index) {
        return false;
    }
    surface.mLedState[*index] = state;
    return true;
}

uint8_t LedState(const SurfaceEmulator& surface, uint16_t led)
{
    const std::optional<uint32_t> index = LedStateIndex(led);
    return index ? surface.mLedState[*index] : 0;
}

// kRefreshOrder leaves out LED 8 and puts 58-65 before 50-57; LEDs 104 and 86 have no state slot
// and are handed only 0 here.
void RefreshLedStates(SurfaceEmulator& surface)
{
    if (surface.mCallbacks.mSetLed == nullptr) {
        return;
    }
    for (const LedRange& range : kRefreshOrder) {
        for (uint16_t led = range.mFirst; led <= range.mLast; ++led) {
            Hand(surface, led, LedState(surface, led));
        }
    }
    Hand(surface, 104, 0);
    Hand(surface, 8, LedState(surface, 8));
    Hand(surface, 86, 0);
}

// Without a SetLed callback the stored states are also left as they are.
void ClearLedStates(SurfaceEmulator& surface)
{
    if (surface.mCallbacks.mSetLed == nullptr) {
        return;
    }
    for (uint8_t& state : surface.mLedState) {
        state = 0;
    }
    SetLedState(surface, 4, 1);
}

// A change for an LED without a slot is dropped silently, and the refresh still runs.
void SetLedStatesAndRefresh(SurfaceEmulator& surface, std::span<const LedStateChange> changes)
{
    for (const LedStateChange& change : changes) {
        SetLedState(surface, change.mLed, change.mState);
    }
    RefreshLedStates(surface);
}

} // namespace core
