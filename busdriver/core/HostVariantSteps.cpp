// The host's answers in the host variants: each aux or EQ sequence waits for
// the host's controller at every step. One engine runs the step tables; the
// variants differ in their tables and their acknowledgment controller.
#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/HostVariantState.h"

#include <span>

namespace core {

using namespace variant;

namespace {

// How a row tests the incoming controller number.
enum class Match : uint8_t {
    Ack,      // the variant's acknowledgment controller
    Exact,    // the row's controller
    Ring,     // any V-pot ring, 0x30-0x3F
    EvenRing, // an even V-pot ring
};

// What a matched row changes before its step moves on.
enum class Effect : uint8_t {
    None,
    Switch,         // band switch `mArg` and its LED := lit
    RingSwitch,     // band switch 3 - ((k >> 1) & 3) := lit
    AuxRing,        // the aux send of the ring := lit (toggles A, or B with mArg 1)
    AuxAcknowledge, // a pending aux send turned, or the page settled
};

inline constexpr uint8_t kKeep = 0xFF;

// At step mStep a matching controller applies mEffect, moves to mNext unless it is kKeep, and
// sends mSend as a key press when nonzero; mRefresh asks for an LED refresh after the effect.
struct StepRow {
    uint8_t mStep;
    Match mMatch;
    uint8_t mController; // for Exact
    Effect mEffect;
    uint8_t mArg;
    bool mRefresh;
    uint8_t mNext;           // kKeep: the step stays
    uint8_t mNextWithSelect; // AuxAcknowledge with an aux send pending
    uint8_t mSend;           // 0: none
};

// Plain sequence 1-2-3-4, Shift sequence 5-6-7-8-9-10; steps 4 and 10 have no row and wait for a
// key, Shift or select handler. The acknowledgment controller, 0x33 or 0x37, is itself a ring, so
// at steps 2 and 7 it runs the ring row first, setting send 3 or 7, and then the acknowledgment
// row.
constexpr StepRow kAuxSteps[] = {
    {1, Match::Ack, 0, Effect::None, 0, false, 2, 0, kParamKeyB},
    {5, Match::Ack, 0, Effect::None, 0, false, 6, 0, kParamKeyB},
    {6, Match::Ack, 0, Effect::None, 0, false, 7, 0, kParamKeyB},
    {2, Match::Ring, 0, Effect::AuxRing, 0, false, kKeep, 0, 0},
    {2, Match::Ack, 0, Effect::AuxAcknowledge, 0, false, 3, 1, kParamKeyA},
    {7, Match::Ring, 0, Effect::AuxRing, 1, false, kKeep, 0, 0},
    {7, Match::Ack, 0, Effect::AuxAcknowledge, 1, false, 8, 6, kParamKeyA},
    {3, Match::Ack, 0, Effect::None, 0, false, 4, 0, 0},
    {8, Match::Ack, 0, Effect::None, 0, false, 9, 0, kParamKeyA},
    {9, Match::Ack, 0, Effect::None, 0, false, 10, 0, 0},
};

// The first variant reads the switch states off the even rings.
constexpr StepRow kEqStepsFirst[] = {
    {1, Match::Ack, 0, Effect::None, 0, false, 2, 0, kEqKey},
    {2, Match::Exact, 0x37, Effect::None, 0, false, 3, 0, kParamKeyB},
    {3, Match::EvenRing, 0, Effect::RingSwitch, 0, false, kKeep, 0, 0},
    {3, Match::Exact, 0x37, Effect::None, 0, true, 4, 0, kParamKeyA},
    {4, Match::Exact, 0x37, Effect::None, 0, false, 0, 0, kPanKey},
    {5, Match::Ack, 0, Effect::None, 0, false, 7, 0, kParamKeyB},
    {6, Match::Exact, 0x37, Effect::None, 0, false, 7, 0, kParamKeyB},
    {7, Match::EvenRing, 0, Effect::RingSwitch, 0, false, kKeep, 0, 0},
    {7, Match::Exact, 0x37, Effect::None, 0, true, 8, 0, kParamKeyA},
    {8, Match::Exact, 0x37, Effect::None, 0, false, 0, 0, kParamKeyA},
    {9, Match::Exact, 0x33, Effect::None, 0, false, 10, 0, kParamKeyA},
    {10, Match::Exact, 0x37, Effect::None, 0, false, 11, 0, kParamKeyB},
    {11, Match::EvenRing, 0, Effect::RingSwitch, 0, false, kKeep, 0, 0},
    {11, Match::Exact, 0x37, Effect::None, 0, true, 0, 0, 0},
};

// The second variant reads them off its two rings, 0x33 and 0x37.
constexpr StepRow kEqStepsSecond[] = {
    {1, Match::Ack, 0, Effect::None, 0, false, 2, 0, kEqKey},
    {2, Match::Exact, 0x33, Effect::Switch, 3, false, kKeep, 0, 0},
    {2, Match::Exact, 0x37, Effect::Switch, 2, false, 3, 0, kParamKeyB},
    {3, Match::Exact, 0x33, Effect::Switch, 1, false, kKeep, 0, 0},
    {3, Match::Exact, 0x37, Effect::Switch, 0, true, 4, 0, kParamKeyA},
    {4, Match::Exact, 0x37, Effect::None, 0, false, 0, 0, kPanKey},
    {5, Match::Ack, 0, Effect::None, 0, false, 7, 0, kParamKeyB},
    {6, Match::Exact, 0x37, Effect::None, 0, false, 7, 0, kParamKeyB},
    {7, Match::Exact, 0x33, Effect::Switch, 1, false, kKeep, 0, 0},
    {7, Match::Exact, 0x37, Effect::Switch, 0, false, 8, 0, kParamKeyA},
    {8, Match::Exact, 0x33, Effect::Switch, 3, false, kKeep, 0, 0},
    {8, Match::Exact, 0x37, Effect::Switch, 2, true, 0, 0, 0},
    {9, Match::Exact, 0x33, Effect::None, 0, false, 10, 0, kParamKeyA},
    {10, Match::Exact, 0x33, Effect::Switch, 3, false, kKeep, 0, 0},
    {10, Match::Exact, 0x37, Effect::Switch, 2, false, 11, 0, kParamKeyB},
    {11, Match::Exact, 0x33, Effect::Switch, 1, false, kKeep, 0, 0},
    {11, Match::Exact, 0x37, Effect::Switch, 0, true, 0, 0, 0},
};

// Ring takes 0x30-0x3F and EvenRing only the even ones, so 0x36 matches both and 0x37 only Ring.
bool Matches(const SurfaceEmulator& s, const StepRow& row, uint8_t k)
{
    switch (row.mMatch) {
    case Match::Ack: return k == AckController(s);
    case Match::Exact: return k == row.mController;
    case Match::Ring: return k >= 0x30 && k <= 0x3F;
    case Match::EvenRing: return k >= 0x30 && k <= 0x3F && k % 2 == 0;
    }
    return false;
}

// Keeps a band switch's stored state and its LED 10 + index together.
void SetSwitch(SurfaceEmulator& s, uint32_t index, uint8_t lit)
{
    s.mVariantEqToggle[index] = lit;
    SetLed(s, uint16_t(kSwitchLed + index), lit);
}

// The effect of a row; false when the row's refresh is not wanted.
bool Apply(SurfaceEmulator& s, const StepRow& row, uint8_t k, uint8_t lit, uint8_t& next)
{
    // Chosen for every row but used only by the aux effects: mArg 1 selects the Shift layer's
    // toggles B.
    uint8_t(&toggles)[kVariantSwitches] = row.mArg == 0 ? s.mVariantAuxToggleA : s.mVariantAuxToggleB;
    switch (row.mEffect) {
    case Effect::None: break;
    case Effect::Switch: SetSwitch(s, row.mArg, lit); break;
    // Rings 0x30, 0x32, 0x34 and 0x36 map to switches 3, 2, 1 and 0; higher bits are masked off,
    // so 0x38 also gives 3.
    case Effect::RingSwitch: SetSwitch(s, 3 - ((k >> 1) & 3u), lit); break;
    case Effect::AuxRing: {
        // The low three bits pick the send, so 0x35 gives send 5. Page 1 shows sends 0-3 on LEDs
        // 10-13 and page 2 sends 4-7 on the same LEDs; sends of the other page change only their
        // toggle.
        const uint8_t send = k & 7;
        toggles[send] = lit;
        if (s.mVariantPage == 1 && send < 4) {
            SetLed(s, uint16_t(kSwitchLed + send), lit);
        } else if (s.mVariantPage == 2 && send >= 4) {
            SetLed(s, uint16_t(6 + send), lit);
        }
        break;
    }
    case Effect::AuxAcknowledge:
        // With a pending select the chosen send goes out twice with its stored toggle's code, the
        // selection is cleared and the step jumps to mNextWithSelect (1 or 6); the row's refresh
        // is skipped but its key is still sent.
        if (s.mVariantAuxSel < kVariantSwitches) {
            const uint8_t sel = s.mVariantAuxSel;
            const uint8_t code = toggles[sel] != 0 ? 0x41 : 0x01;
            SendSurfaceMidi(s, 0xB0, uint8_t(0x10 + sel), code);
            SendSurfaceMidi(s, 0xB0, uint8_t(0x10 + sel), code);
            s.mVariantAuxSel = kVariantNone;
            next = row.mNextWithSelect;
            return false;
        }
        Refresh(s);
        break;
    }
    return true;
}

void RunSteps(SurfaceEmulator& s, std::span<const StepRow> rows, uint8_t& step, uint8_t k, uint8_t v)
{
    const uint8_t at = step;
    // Any low-nibble bit counts as lit: 0x41 gives 1, 0x40 gives 0.
    const uint8_t lit = (v & 0x0F) != 0 ? 1 : 0;
    // Every row for the step held on entry runs in table order, so a row that moves the step does
    // not let rows of the new step match the same controller.
    for (const StepRow& row : rows) {
        if (row.mStep != at || !Matches(s, row, k)) {
            continue;
        }
        uint8_t next = row.mNext;
        const bool applied = Apply(s, row, k, lit, next);
        if (applied && row.mRefresh) {
            Refresh(s);
        }
        if (next != kKeep) {
            step = next;
        }
        if (row.mSend != 0) {
            SendKey(s, row.mSend);
        }
    }
}

// Packs a note-on for note 24 + strip with its velocity into one word for comparison; strip 2 at
// velocity 0x7F gives 0x901A7F.
uint32_t SelectEvent(uint8_t strip, uint8_t velocity) { return 0x900000u | uint32_t(24 + strip) << 8 | velocity; }

} // namespace

void HostVariantController(SurfaceEmulator& s, uint8_t controller, uint8_t value)
{
    if (!InVariant(s)) {
        return;
    }
    // Aux pages run the shared aux table on mVariantStep; the EQ page runs its variant's table on
    // the separate mVariantEqStep.
    if (s.mVariantPage != 0) {
        RunSteps(s, kAuxSteps, s.mVariantStep, controller, value);
    } else if (SecondVariant(s)) {
        RunSteps(s, kEqStepsSecond, s.mVariantEqStep, controller, value);
    } else {
        RunSteps(s, kEqStepsFirst, s.mVariantEqStep, controller, value);
    }
}

void HostVariantSelectLed(SurfaceEmulator& s, uint8_t strip, uint8_t velocity)
{
    const uint32_t event = SelectEvent(strip, velocity);
    // Without a shared block the last event reads as 0.
    const uint32_t last = s.mVariantShared != nullptr ? s.mVariantShared->mLastSelectEvent.load(std::memory_order_acquire) : 0;
    // A repeat of the last event and any release skip the page handling.
    if (InVariant(s) && event != last && velocity != 0) {
        if (s.mVariantPage != 0) {
            // Another strip on an aux page reruns the sequence: without a pending select the
            // finished step 4 or 10 goes back to 2 or 6 and ParamKeyB is pressed again; with one
            // the flag is consumed and the step goes to 1 or 5.
            if (strip != s.mVariantStrip && s.mNoAssignment == 0) {
                if (s.mVariantSelectPending == 0) {
                    s.mVariantStep = s.mVariantStep == 4 ? 2 : s.mVariantStep == 10 ? 6 : s.mVariantStep;
                    SendKey(s, kParamKeyB);
                } else {
                    BandFromLastIfNone(s);
                    s.mVariantSelectPending = 0;
                    s.mVariantStep = s.mVariantStep == 4 ? 1 : s.mVariantStep == 10 ? 5 : s.mVariantStep;
                }
            }
        } else if (s.mVariantSelectPending != 0) {
            // Without Shift, from assignment 0, a band is chosen and the EQ key sent, with EQ step
            // 4 set to answer with the pan key, and the flag stays pending; with Shift the flag is
            // consumed and step 2, 6 or 11 reads the switch states.
            s.mVariantSavedBand = s.mVariantLastBand;
            if (!ShiftHeld(s)) {
                if (s.mVariantAssign == 0) {
                    BandFromLastIfNone(s);
                    LightBandLed(s);
                    SendKey(s, kEqKey);
                    s.mVariantEqStep = 4;
                }
            } else {
                s.mVariantSelectPending = 0;
                constexpr uint8_t kEqSteps[3] = {2, 6, 11};
                if (s.mVariantAssign == 0) {
                    BandFromLastIfNone(s);
                    SendKey(s, kEqKey);
                }
                s.mVariantEqStep = kEqSteps[s.mVariantAssign % 3];
            }
        }
        s.mVariantStrip = strip;
    }
    // A release of the selected strip deselects it, so encoder 0 stops sending.
    if (velocity == 0 && strip == s.mVariantStrip) {
        s.mVariantStrip = kVariantNone;
    }
    // Every event, releases and repeats included, becomes the last event.
    if (s.mVariantShared != nullptr) {
        s.mVariantShared->mLastSelectEvent.store(event, std::memory_order_release);
    }
}

} // namespace core
