// What the host variants read off the host's display text: which page the
// host shows ("Pan", "Lev"), that it shows no assignment ("Not ..." or a
// blank head), and the host's start-up text ("Pre"), which resets the layer.
#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/HostVariantState.h"

#include <algorithm>
#include <iterator>

namespace core {

using namespace variant;

namespace {

constexpr uint8_t kStartUpDevice = 0x14;

// A word at fixed positions: false (and the flag cleared) on a mismatch,
// true at the word's last character while the flag holds.
bool Word(uint8_t& flag, const char (&word)[4], uint8_t first, uint8_t position, uint8_t character)
{
    // Only the three positions from `first` on are checked. Once a character mismatches, the flag
    // stays 0 until HostVariantDisplayStart arms it again, so later correct characters cannot
    // complete the word. Example: "Pan" at 0 returns true only for 'n' at position 2 after 'P' and
    // 'a'.
    if (flag == 0 || position < first || position >= first + 3) {
        return false;
    }
    if (character != uint8_t(word[position - first])) {
        flag = 0;
        return false;
    }
    return position == first + 2;
}

// Clears the switch LEDs and the band. On page 0 it sends the pan key and restores the EQ state.
// On any other page it clears both aux toggle sets and sets the step to 10 with Shift held, or 4
// without.
void NoAssignmentShown(SurfaceEmulator& s)
{
    s.mNoAssignment = 1;
    s.mRecognisers.mBlank = 1;
    SetSharedNoAssignment(s, true);
    ClearSwitchLeds(s);
    s.mVariantBand = 0;
    if (s.mVariantPage == 0) {
        s.mVariantAssign = 0;
        SendKey(s, kPanKey);
        s.mVariantEqStep = 0;
        s.mVariantLastBand = s.mVariantSavedBand;
        std::fill(std::begin(s.mVariantEqToggle), std::end(s.mVariantEqToggle), uint8_t(0));
        Refresh(s);
        return;
    }
    std::fill(std::begin(s.mVariantAuxToggleA), std::end(s.mVariantAuxToggleA), uint8_t(0));
    std::fill(std::begin(s.mVariantAuxToggleB), std::end(s.mVariantAuxToggleB), uint8_t(0));
    Refresh(s);
    s.mVariantStep = ShiftHeld(s) ? 10 : 4;
}

void AssignmentShown(SurfaceEmulator& s)
{
    SetSharedNoAssignment(s, false);
    s.mNoAssignment = 0;
}

void NoOrBlank(SurfaceEmulator& s, uint8_t p, uint8_t c)
{
    // Two recognisers run together: "No" then 't' at position 2, or blanks at positions 1-4
    // followed by a blank at 5. The No flag drops on a wrong 'N' or 'o', and the blank flag drops
    // on any non-blank at positions 1-4.
    HostVariantRecognisers& flags = s.mRecognisers;
    if ((p == 0 && c != 'N') || (p == 1 && c != 'o')) {
        s.mNoAssignment = 0;
    }
    if (p >= 1 && p <= 4 && c != ' ') {
        flags.mBlank = 0;
    }
    const bool decideNo = p == 2 && s.mNoAssignment != 0;
    const bool decideBlank = p == 5 && flags.mBlank != 0;
    if (!decideNo && !decideBlank) {
        return;
    }
    // A still-armed decision point with any other character counts as an assignment shown.
    // Example: "Nob" decides at position 2 that an assignment is shown.
    if ((decideNo && c == 't') || (decideBlank && c == ' ')) {
        NoAssignmentShown(s);
    } else {
        AssignmentShown(s);
    }
}

} // namespace

void HostVariantDisplayStart(SurfaceEmulator& s, uint8_t start)
{
    if (!InVariant(s)) {
        return;
    }
    HostVariantRecognisers& flags = s.mRecognisers;
    // A write from position 0 or 1 re-arms Pan, Lev, blank and No. "Pre" is armed there for the
    // first variant, but for the second only by a write from 16, which looks for it at positions
    // 17-19.
    if (start == 0 || start == 1) {
        flags.mPan = flags.mBlank = flags.mLev = 1;
        s.mNoAssignment = 1;
        if (!SecondVariant(s)) {
            flags.mPre = 1;
        }
    }
    if (start == 16 && SecondVariant(s)) {
        flags.mPre = 1;
    }
}

void HostVariantDisplayCharacter(SurfaceEmulator& s, uint8_t p, uint8_t c)
{
    if (!InVariant(s)) {
        return;
    }
    HostVariantRecognisers& flags = s.mRecognisers;
    // The Pan page LEDs are set only while mPanSeen is 0, so a repeated "Pan" changes nothing.
    if (Word(flags.mPan, "Pan", 0, p, c) && s.mPanSeen == 0) {
        s.mPanSeen = 1;
        SetPageLeds(s, 1, 0, 0);
        Refresh(s);
    }
    if (Word(flags.mPre, "Pre", SecondVariant(s) ? 17 : 0, p, c) && s.mDeviceByte == kStartUpDevice) {
        ResetHostVariantState(s);
    }
    // A completed "Lev" maps step 4 to 2 and 10 to 6 when no assignment is shared, otherwise 1 to
    // 2 and 5 to 6. Other steps stay, and the parameter key is sent either way.
    if (Word(flags.mLev, "Lev", 0, p, c)) {
        uint8_t& step = s.mVariantStep;
        if (SharedNoAssignment(s)) {
            step = step == 4 ? 2 : step == 10 ? 6 : step;
        } else {
            step = step == 1 ? 2 : step == 5 ? 6 : step;
        }
        SendKey(s, kParamKeyB);
    }
    // Runs for every character after the word checks, whether or not any word completed.
    NoOrBlank(s, p, c);
}

} // namespace core
