// The surface's page, Shift and band keys and its encoders in the host
// variants: each becomes the assignment presses that bring the host to the
// page the key stands for.
#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/HostVariantState.h"

namespace core {

using namespace variant;

namespace {

// Band keys run from 0x3F to 0x42 and become switch indices n = key - 0x3F, 0 to 3; on the EQ page
// that picks band 4 - n, so key 0x41 gives n = 2 and band 2.
constexpr uint16_t kFirstBandKey = 0x3F; // High, Hi-Mid, Lo-Mid, Low

// Into an aux page: from the EQ page with 2D, from the other aux page with 29.
void EnterAuxPage(SurfaceEmulator& s)
{
    // Shift picks the longer sequence: steps 5 onward instead of 1 onward from the EQ page, 6
    // instead of 2 from the other aux page.
    const bool shift = ShiftHeld(s);
    // mVariantPage still holds the page being left, because HostVariantPageKey stores the new page
    // only after this call returns.
    if (s.mVariantPage == 0) {
        SendKey(s, kSendKey);
        s.mVariantStep = shift ? 5 : 1;
    } else {
        // From an aux page ParamKeyB is sent here, so the sequence starts at the step that step
        // 1's own ParamKeyB press would have led to.
        SendKey(s, kParamKeyB);
        s.mVariantStep = shift ? 6 : 2;
    }
}

void EnterEqPage(SurfaceEmulator& s)
{
    // The aux sequence is abandoned; step 0 has no row in the aux table.
    s.mVariantStep = 0;
    // A lit EQ/Pan LED means the EQ page is already shown: a second press returns to pan, sending
    // ParamKeyA then the pan key only when an EQ assignment is active.
    if (LedOn(s, kPageLed)) {
        if (s.mVariantAssign != 0) {
            SendKeys(s, kParamKeyA, kPanKey);
            s.mVariantAssign = 0;
        }
        return;
    }
    SetPageLeds(s, 1, 0, 0);
    // With Shift and an assignment a band is chosen first (the last one used, saved as well) and
    // the step machine takes over: assignment 0 sends the pan key and waits at EQ step 1,
    // assignments 1 and 2 send the EQ key and wait at steps 5 and 9.
    if (ShiftHeld(s) && s.mNoAssignment == 0) {
        if (s.mVariantBand == 0) {
            s.mVariantSavedBand = s.mVariantLastBand;
            s.mVariantBand = s.mVariantLastBand;
        }
        constexpr uint8_t kEqSteps[3] = {1, 5, 9};
        SendKey(s, s.mVariantAssign == 0 ? kPanKey : kEqKey);
        // The modulo keeps the index inside the three-entry table for any stored assignment value.
        s.mVariantEqStep = kEqSteps[s.mVariantAssign % 3];
        return;
    }
    ClearSwitchLeds(s);
    // With no assignment only pan is possible, so the stored assignment is reset to match.
    if (s.mNoAssignment != 0) {
        s.mVariantAssign = 0;
        SendKey(s, kPanKey);
        return;
    }
    BandFromLastIfNone(s);
    LightBandLed(s);
    // Without Shift the host is driven straight to the stored assignment: 1 is the EQ key then
    // ParamKeyA, 2 or above the EQ key then ParamKeyB.
    switch (s.mVariantAssign) {
    case 0: SendKey(s, kPanKey); break;
    case 1: SendKeys(s, kEqKey, kParamKeyA); break;
    default: SendKeys(s, kEqKey, kParamKeyB); break;
    }
}

// Inverts a 0/1 toggle in place and returns the new state, so callers can send from the old state
// and light the LED from the new one.
uint8_t Flip(uint8_t& toggle)
{
    toggle = toggle != 0 ? 0 : 1;
    return toggle;
}

// The code for a switch press, chosen from the state before it flips: a lit switch sends 0x41, an
// unlit one 0x01.
uint8_t Direction(uint8_t wasOn) { return wasOn != 0 ? 0x41 : 0x01; }

// Selects band 4 - n and lights switch LED 10 + n, the same LED LightBandLed picks for that band;
// n = 1 gives band 3 and LED 11.
void BandOnEqPage(SurfaceEmulator& s, uint8_t n)
{
    const uint8_t before = s.mVariantBand;
    ClearSwitchLeds(s);
    s.mVariantBand = uint8_t(4 - n);
    SetLed(s, uint16_t(kSwitchLed + n), 1);
    s.mVariantLastBand = s.mVariantBand;
    // The second variant keeps bands 3-4 (n below 2) on assignment 2 via ParamKeyB and bands 1-2
    // on assignment 1 via ParamKeyA, sending the EQ key each time.
    if (SecondVariant(s)) {
        SendKey(s, kEqKey);
        SendKey(s, n < 2 ? kParamKeyB : kParamKeyA);
        s.mVariantAssign = n < 2 ? 2 : 1;
    } else if (s.mVariantAssign == 0) {
        SendKeys(s, kEqKey, kParamKeyA);
        s.mVariantAssign = 1;
    } else if (before == s.mVariantBand) {
        SendKey(s, s.mVariantAssign == 1 ? kParamKeyB : kParamKeyA);
        s.mVariantAssign = s.mVariantAssign == 1 ? 2 : 1;
    }
    Refresh(s);
}

// With Shift: band switch n on or off, the host brought to its page and back.
void BandSwitch(SurfaceEmulator& s, uint8_t n)
{
    // Nothing happens until a band has been chosen.
    if (s.mVariantBand == 0) {
        return;
    }
    // The assignment is read once and never written here: the keys sent after the switch are the
    // ones that lead back to it from where the keys before it went.
    const uint8_t assign = s.mVariantAssign;
    uint8_t controller;
    if (SecondVariant(s)) {
        if (assign == 0) {
            SendKey(s, kEqKey);
        }
        if (assign == 2) {
            SendKey(s, kParamKeyA);
        }
        if (n < 2) {
            SendKey(s, kParamKeyB);
        }
        // Second variant: even switches use controller 0x17, odd ones 0x13.
        controller = n % 2 == 0 ? 0x17 : 0x13;
    } else {
        if (assign == 0) {
            SendKeys(s, kEqKey, kParamKeyB);
        } else if (assign == 1) {
            SendKey(s, kParamKeyB);
        }
        // First variant: switch n uses controller (11 - n) * 2, so n = 0 gives 0x16 and n = 3
        // gives 0x10.
        controller = uint8_t((11 - n) * 2);
    }
    SendSurfaceMidi(s, 0xB0, controller, Direction(s.mVariantEqToggle[n]));
    SetLed(s, uint16_t(kSwitchLed + n), Flip(s.mVariantEqToggle[n]));
    if (assign == 0) {
        SendKeys(s, kParamKeyA, kPanKey);
    } else if (assign == 1) {
        SendKey(s, kParamKeyA);
    } else if (SecondVariant(s)) {
        SendKey(s, kParamKeyB);
    }
    Refresh(s);
}

// Toggles aux send n with controller 0x10 + n (n = 2 uses 0x12) and mirrors the new state on
// switch LED 10 + n; the caller passes the toggle array of the Shift layer in use.
void AuxSend(SurfaceEmulator& s, uint8_t n, uint8_t (&toggles)[kVariantSwitches])
{
    SendSurfaceMidi(s, 0xB0, uint8_t(0x10 + n), Direction(toggles[n]));
    SetLed(s, uint16_t(kSwitchLed + n), Flip(toggles[n]));
}

void BandOnAuxPage(SurfaceEmulator& s, uint8_t n)
{
    const bool shift = ShiftHeld(s);
    if (SecondVariant(s)) {
        // Second variant: the key only records the pending send, n on page 1 and n + 4 on page 2,
        // and restarts the aux sequence; its AuxAcknowledge row sends the toggle once the host
        // answers.
        s.mVariantAuxSel = uint8_t(s.mVariantPage == 1 ? n : n + 4);
        s.mVariantStep = shift ? 6 : 2;
        SendKey(s, kParamKeyB);
        return;
    }
    // The first variant acts only on Aux 1-4.
    if (s.mVariantPage != 1) {
        return;
    }
    SendKey(s, kParamKeyB);
    // Without Shift one ParamKeyB/ParamKeyA pair surrounds a send from toggles A; with Shift a
    // second pair wraps it and toggles B are used.
    if (!shift) {
        AuxSend(s, n, s.mVariantAuxToggleA);
    } else {
        SendKey(s, kParamKeyB);
        AuxSend(s, n, s.mVariantAuxToggleB);
        SendKey(s, kParamKeyA);
    }
    SendKey(s, kParamKeyA);
    Refresh(s);
}

// Encoders 8-10 on the EQ page in the first variant.
void EqEncoderFirst(SurfaceEmulator& s, uint32_t encoder, uint8_t code)
{
    // The caller only passes bands 1-4, so j is 0-3.
    const uint8_t b = s.mVariantBand, j = uint8_t(b - 1);
    // Encoder 10 works on assignment 2 with controller 0x10 + 2b - 1: band 1 gives 0x11, band 4
    // gives 0x17.
    if (encoder == 10) {
        if (s.mVariantAssign == 0) {
            SendKeys(s, kEqKey, kParamKeyB);
        } else if (s.mVariantAssign == 1) {
            SendKey(s, kParamKeyB);
        }
        s.mVariantAssign = 2;
        SendEncoder(s, uint8_t(0x10 + (2 * b - 1)), code);
        return;
    }
    // Encoders 8 and 9 work on assignment 1: encoder 8 uses 0x11 + 2j and encoder 9 uses 0x10 +
    // 2j, so band 2 gives 0x13 and 0x12.
    if (s.mVariantAssign == 0) {
        SendKey(s, kEqKey);
    } else if (s.mVariantAssign == 2) {
        SendKey(s, kParamKeyA);
    }
    s.mVariantAssign = 1;
    SendEncoder(s, uint8_t(encoder == 8 ? 0x11 + 2 * j : 0x10 + 2 * j), code);
}

void EqEncoderSecond(SurfaceEmulator& s, uint32_t encoder, uint8_t code)
{
    if (s.mNoAssignment != 0) {
        return;
    }
    // Bands 1-2 (j below 2) live on assignment 1 and bands 3-4 on assignment 2.
    const uint8_t j = uint8_t(s.mVariantBand - 1);
    if (s.mVariantAssign == 0) {
        // With Shift the EQ key goes out between a release and a new press of the modifier note.
        if (ShiftHeld(s)) {
            SendSurfaceMidi(s, 0x90, kModifierNote, 0x00);
            SendKey(s, kEqKey);
            SendSurfaceMidi(s, 0x90, kModifierNote, 0x7F);
        } else {
            SendKey(s, kEqKey);
        }
        s.mVariantAssign = 1;
    } else if (s.mVariantAssign == 2 && j < 2) {
        SendKey(s, kParamKeyA);
        s.mVariantAssign = 1;
    }
    // From assignment 0 a band 3-4 reaches assignment 2 through 1: the EQ key above, then
    // ParamKeyB here.
    if (s.mVariantAssign != 2 && j >= 2) {
        SendKey(s, kParamKeyB);
        s.mVariantAssign = 2;
    }
    // Even j adds the encoder to 8, odd j to 12: j = 0 with encoder 9 gives 17, j = 1 with encoder
    // 10 gives 22.
    SendEncoder(s, uint8_t((j % 2 == 0 ? 8 : 12) + encoder), code);
}

void EqPageEncoder(SurfaceEmulator& s, uint32_t encoder, uint8_t code)
{
    // Encoder 0 returns the host to pan from any assignment and sends on 0x10 + strip only while a
    // strip 0-7 is selected.
    if (encoder == 0) {
        if (s.mVariantAssign == 1) {
            SendKey(s, kPanKey);
        } else if (s.mVariantAssign == 2) {
            SendKeys(s, kParamKeyA, kPanKey);
        }
        s.mVariantAssign = 0;
        if (s.mVariantStrip < 8) {
            SendEncoder(s, uint8_t(0x10 + s.mVariantStrip), code);
        }
        return;
    }
    // Gain, frequency and Q act on a band.
    if (encoder < 8 || s.mVariantBand < 1 || s.mVariantBand > 4) {
        // Encoders 1-7 do nothing on the EQ page, and 8-10 do nothing until a band is chosen.
        return;
    }
    if (SecondVariant(s)) {
        EqEncoderSecond(s, encoder, code);
    } else {
        EqEncoderFirst(s, encoder, code);
    }
}

} // namespace

// Page 0 is EQ/Pan, 1 Aux 1-4 and 2 Aux 5-8; an aux page is entered only if its LED is not lit
// yet, and page 2 only in the second variant.
void HostVariantPageKey(SurfaceEmulator& s, uint16_t page, uint8_t)
{
    if (!InVariant(s) || page > 2) {
        return;
    }
    if (page == 1 && !LedOn(s, kPageLed + 1)) {
        SetPageLeds(s, 0, 1, 0);
        EnterAuxPage(s);
    } else if (page == 2 && SecondVariant(s) && !LedOn(s, kPageLed + 2)) {
        SetPageLeds(s, 0, 0, 1);
        EnterAuxPage(s);
    } else if (page == 0) {
        EnterEqPage(s);
    }
    Refresh(s);
    // Stored last so that EnterAuxPage and EnterEqPage still see the page being left.
    s.mVariantPage = uint8_t(page);
}

void HostVariantShiftChanged(SurfaceEmulator& s, bool pressed)
{
    if (!InVariant(s)) {
        return;
    }
    // On the EQ page pressing Shift sends the key of the current assignment (0: EQ key, 1:
    // ParamKeyB, 2: ParamKeyA) and starts EQ step 2, 7 or 10, whose rows read the switch states
    // back; releasing it shows the band LED again in place of the switches.
    if (s.mVariantPage == 0) {
        if (pressed) {
            constexpr uint8_t kKeys[3] = {kEqKey, kParamKeyB, kParamKeyA};
            constexpr uint8_t kEqSteps[3] = {2, 7, 10};
            const uint8_t assign = s.mVariantAssign % 3;
            SendKey(s, kKeys[assign]);
            s.mVariantEqStep = kEqSteps[assign];
        } else {
            ClearSwitchLeds(s);
            LightBandLed(s);
            Refresh(s);
        }
        return;
    }
    // On an aux page Shift acts only on a finished sequence: step 4 ends the plain one and step 10
    // the Shift one, so a press must find 4 and a release 10.
    const uint8_t from = pressed ? 4 : 10;
    if (s.mVariantStep != from) {
        return;
    }
    // Without an assignment the step just moves to the other end; otherwise ParamKeyB restarts the
    // other sequence at step 6 or 2.
    if (s.mNoAssignment != 0) {
        s.mVariantStep = pressed ? 10 : 4;
    } else {
        s.mVariantStep = pressed ? 6 : 2;
        SendKey(s, kParamKeyB);
    }
}

void HostVariantBandKey(SurfaceEmulator& s, uint16_t key, uint8_t)
{
    // Band keys do nothing outside the variants, outside 0x3F-0x42, or without an assignment.
    if (!InVariant(s) || key < kFirstBandKey || key >= kFirstBandKey + 4 || s.mNoAssignment != 0) {
        return;
    }
    const uint8_t n = uint8_t(key - kFirstBandKey);
    if (s.mVariantPage == 0) {
        if (ShiftHeld(s)) {
            BandSwitch(s, n);
        } else {
            BandOnEqPage(s, n);
        }
    } else {
        BandOnAuxPage(s, n);
    }
}

void HostVariantEncoder(SurfaceEmulator& s, uint32_t encoder, int32_t, uint8_t code)
{
    if (!InVariant(s) || encoder > 10) {
        return;
    }
    if (s.mVariantPage == 0) {
        EqPageEncoder(s, encoder, code);
        return;
    }
    // Aux pages need an assignment, and page 2 also needs the second variant.
    if (s.mNoAssignment != 0 || (s.mVariantPage == 2 && !SecondVariant(s))) {
        return;
    }
    // Page 1 uses 0x10-0x13 and page 2 0x14-0x17: encoders 0-7 all send base + 3 and 8-10 send
    // base + encoder - 8, so encoder 9 on page 2 uses 0x15.
    const uint8_t base = s.mVariantPage == 1 ? 0x10 : 0x14;
    SendEncoder(s, encoder < 8 ? uint8_t(base + 3) : uint8_t(base + (encoder - 8)), code);
}

} // namespace core
