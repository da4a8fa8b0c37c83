// The host-variant layer's shared helpers and its reset.
#include "busdriver/core/HostVariantState.h"

#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/SurfaceLeds.h"

#include <algorithm>
#include <iterator>

namespace core {

namespace variant {

void SendKeys(const SurfaceEmulator& s, uint8_t first, uint8_t second)
{
    SendKey(s, first);
    SendKey(s, second);
}

void SendEncoder(const SurfaceEmulator& s, uint8_t controller, uint8_t code)
{
    // With Shift one message goes out, otherwise four identical ones.
    const int times = ShiftHeld(s) ? 1 : 4;
    for (int i = 0; i < times; ++i) {
        SendSurfaceMidi(s, 0xB0, controller, code);
    }
}

// Any nonzero value stores state 1.
void SetLed(SurfaceEmulator& s, uint16_t led, uint8_t on) { SetLedState(s, led, on != 0 ? 1 : 0); }

bool LedOn(const SurfaceEmulator& s, uint16_t led) { return LedState(s, led) != 0; }

void SetPageLeds(SurfaceEmulator& s, uint8_t eqPan, uint8_t aux14, uint8_t aux58)
{
    // The three page LEDs are 87, 88 and 89, in the order of the arguments.
    SetLed(s, kPageLed, eqPan);
    SetLed(s, kPageLed + 1, aux14);
    SetLed(s, kPageLed + 2, aux58);
}

void ClearSwitchLeds(SurfaceEmulator& s)
{
    for (uint16_t i = 0; i < 4; ++i) {
        SetLed(s, uint16_t(kSwitchLed + i), 0);
    }
}

void LightBandLed(SurfaceEmulator& s)
{
    if (s.mVariantBand >= 1 && s.mVariantBand <= 4) {
        // Band 1 lights LED 13 and band 4 LED 10, the same LED as switch 4 - band; values outside
        // 1-4 light nothing.
        SetLed(s, uint16_t(14 - s.mVariantBand), 1);
    }
}

void BandFromLastIfNone(SurfaceEmulator& s)
{
    if (s.mVariantBand == 0) {
        s.mVariantBand = s.mVariantLastBand;
    }
}

void Refresh(SurfaceEmulator& s) { RefreshLedStates(s); }

bool SharedNoAssignment(const SurfaceEmulator& s)
{
    // False when no shared block is attached; the acquire load pairs with the release store in
    // SetSharedNoAssignment.
    return s.mVariantShared != nullptr && s.mVariantShared->mNoAssignment.load(std::memory_order_acquire) != 0;
}

void SetSharedNoAssignment(SurfaceEmulator& s, bool on)
{
    if (s.mVariantShared != nullptr) {
        s.mVariantShared->mNoAssignment.store(on ? 1 : 0, std::memory_order_release);
    }
}

} // namespace variant

void ResetHostVariantState(SurfaceEmulator& s)
{
    s.mVariantPage = 0;
    s.mVariantAssign = 0;
    s.mVariantBand = 0;
    s.mVariantStrip = kVariantNone;
    s.mVariantStep = 0;
    s.mVariantSelectPending = 0;
    s.mVariantAuxSel = kVariantNone;
    // Last and saved band start at 1, so the first band that BandFromLastIfNone fills in after a
    // reset is band 1.
    s.mVariantLastBand = 1;
    s.mVariantSavedBand = 1;
    s.mPanSeen = 0;
    std::fill(std::begin(s.mVariantAuxToggleA), std::end(s.mVariantAuxToggleA), uint8_t(0));
    std::fill(std::begin(s.mVariantAuxToggleB), std::end(s.mVariantAuxToggleB), uint8_t(0));
    variant::ClearSwitchLeds(s);
    variant::Refresh(s);
}

uint32_t HostVariantAssignmentState(const SurfaceEmulator& s) { return s.mVariantAssign; }

// The flag is read and cleared by HostVariantSelectLed on a later select event.
void HostVariantSelectPressed(SurfaceEmulator& s) { s.mVariantSelectPending = 1; }

} // namespace core
