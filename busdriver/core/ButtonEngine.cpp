// The button engine and the state variables its actions keep.
#include "busdriver/core/ButtonEngine.h"

#include "busdriver/core/HostVariantHooks.h"

namespace core {

namespace {

// One state variable: its key, the largest value an increment reaches, and how many elements it
// has.
struct StateVariableRow {
    uint8_t mKey;
    uint32_t mMaximum;
    uint32_t mElements;
};

// Keys 1 to 15 are listed. Key 14 has 8 elements and key 15 has 32; every other key has one.
// FindRow matches by key, so the order of the entries does not matter.
constexpr StateVariableRow kStateVariables[] = {
    {1, 3, 1},      {2, 2, 1},      {3, 1, 1},  {4, 1, 1},  {5, 1, 1},  {6, 1, 1},  {7, 262143, 1}, {8, 262143, 1},
    {9, 1, 1},      {10, 1, 1},     {12, 1, 1}, {11, 1, 1}, {13, 1, 1}, {14, 1, 8}, {15, 1, 32},
};

// A linear search by key. It returns nullptr for any key the list lacks, such as 0 or 16.
const StateVariableRow* FindRow(uint32_t key)
{
    for (const StateVariableRow& row : kStateVariables) {
        if (row.mKey == key) {
            return &row;
        }
    }
    return nullptr;
}

// Maps a key to its storage: keys 1 to 8 go to mStateVars[key - 1], keys 9 to 13 to
// mStateVars9to13[key - 9], and key 14 or 15 to its own array. It is reached only through
// FindStateVariable, after FindRow has accepted the key.
uint32_t* Elements(SurfaceEmulator& surface, uint32_t key)
{
    if (key >= 1 && key <= 8) {
        return &surface.mStateVars[key - 1];
    }
    if (key >= 9 && key <= 13) {
        return &surface.mStateVars9to13[key - 9];
    }
    return key == 14 ? surface.mStateVar14 : surface.mStateVar15;
}

// Reads element 0, or 0 when the key is unknown.
uint32_t VariableOrZero(SurfaceEmulator& surface, uint32_t key)
{
    const uint32_t* value = FindStateVariable(surface, key, 0);
    return value != nullptr ? *value : 0;
}

// One step of the host's six-step mode indicator per pulse, down to `target`.
void StepModeIndicator(SurfaceEmulator& surface, int8_t target)
{
    // Each step moves down one, wrapping from 0 (or below) to 5, and sends one pulse: controller
    // 0x08 on 0xBF at 0x7F, then at 0x00. For example, going from 1 to a target of 4 runs 1→0→5→4,
    // which is three pulses.
    while (surface.mModeIndicator != target) {
        surface.mModeIndicator = surface.mModeIndicator <= 0 ? int8_t(5) : int8_t(surface.mModeIndicator - 1);
        SendSurfaceMidi(surface, 0xBF, 0x08, 0x7F);
        SendSurfaceMidi(surface, 0xBF, 0x08, 0x00);
    }
}

// Each callback is skipped on its own when it is null, so a value can be logged without text, or
// text without a value.
void LogButton(const SurfaceEmulator& surface, uint16_t code, uint8_t event)
{
    const SurfaceCallbacks& cb = surface.mCallbacks;
    if (cb.mLogText != nullptr) {
        cb.mLogText(cb.mDevice, event == kButtonPress ? "Button Press:   ID " : "Button Release: ID ");
    }
    if (cb.mLogValue != nullptr) {
        cb.mLogValue(cb.mDevice, code);
    }
    if (cb.mLogText != nullptr) {
        cb.mLogText(cb.mDevice, "\n");
    }
}

void Perform(SurfaceEmulator& surface, const ButtonAction& row, uint16_t code, uint8_t event)
{
    // Note and controller actions send 0x7F on a press and 0x00 on a release. p1 is cut to its low
    // 8 bits.
    const bool press = event == kButtonPress;
    const uint8_t value = press ? 0x7F : 0x00;
    const uint8_t mode = SurfaceMode(surface);
    const uint8_t p1 = uint8_t(row.mP1);
    switch (row.mType) {
    case kActionLogButton:
        LogButton(surface, code, event);
        SendSurfaceMidi(surface, 0x91, uint8_t(code & 0xFF), value);
        break;
    case kActionNote: {
        const uint32_t assignment = HostVariantAssignmentState(surface);
        // The note is held back only in kModeHostVariantA for note 0x32, while the host variant's
        // assignment state is 1 or 2.
        if (!(mode == kModeHostVariantA && row.mP1 == 0x32 && (assignment == 1 || assignment == 2))) {
            SendSurfaceMidi(surface, 0x90, p1, value);
        }
        // Masking with 0xEF clears bit 4, so notes 0x08 to 0x0F and 0x18 to 0x1F both count. For
        // example, 0x1A & 0xEF is 0x0A.
        if ((mode & kModeHostVariants) && press && (row.mP1 & 0xEF) >= 8 && (row.mP1 & 0xEF) <= 15) {
            HostVariantSelectPressed(surface);
        }
        break;
    }
    case kActionWrappedNote:
        // Note 0x53 is switched on before the row's note and off after it, whichever edge this is.
        SendSurfaceMidi(surface, 0x90, 0x53, 0x7F);
        SendSurfaceMidi(surface, 0x90, p1, value);
        SendSurfaceMidi(surface, 0x90, 0x53, 0x00);
        break;
    case kActionSystemNote:
        SendSurfaceMidi(surface, 0x91, p1, uint8_t(row.mP2));
        break;
    case kActionZonePort:
        SendSurfaceMidi(surface, 0xB0, 0x0F, p1);
        // A press adds 0x40 to p2. For example, row 227 (p2 3) sends 0x43 on a press and 0x03 on a
        // release.
        SendSurfaceMidi(surface, 0xB0, 0x2F, uint8_t(press ? row.mP2 + 0x40 : row.mP2));
        break;
    case kActionControllerBF:
        SendSurfaceMidi(surface, 0xBF, p1, value);
        break;
    case kActionControllerBE:
        SendSurfaceMidi(surface, 0xBE, p1, value);
        break;
    case kActionUnitEvent:
        if (surface.mCallbacks.mOnUnitEvent != nullptr) {
            surface.mCallbacks.mOnUnitEvent(surface.mCallbacks.mDevice, row.mP1, row.mP2);
        }
        break;
    case kActionModifier:
        // A press sets p1's bits in mShift and a release clears them. Rows after this one see the
        // new state.
        surface.mShift = press ? uint8_t(surface.mShift | row.mP1) : uint8_t(surface.mShift & ~row.mP1);
        if ((mode & kModeHostVariants) && row.mP1 == 1) {
            HostVariantShiftChanged(surface, press);
        }
        break;
    case kActionVarClear:
        if (uint32_t* v = FindStateVariable(surface, row.mP1, row.mP2)) {
            *v = 0;
        }
        break;
    case kActionVarToggle:
        if (uint32_t* v = FindStateVariable(surface, row.mP1, row.mP2)) {
            *v = *v == 0 ? 1 : 0;
        }
        break;
    case kActionVarIncrement:
        // Stops at the key's maximum, so key 1 (maximum 3) counts no higher than 3.
        if (uint32_t* v = FindStateVariable(surface, row.mP1, row.mP2); v != nullptr && *v < StateVariableMaximum(row.mP1)) {
            ++*v;
        }
        break;
    case kActionVarDecrement:
        if (uint32_t* v = FindStateVariable(surface, row.mP1, row.mP2); v != nullptr && *v > 0) {
            --*v;
        }
        break;
    case kActionVarSetBit:
        if (uint32_t* v = FindStateVariable(surface, row.mP1, 0)) {
            *v = 1u << (row.mP2 & 31);
        }
        break;
    case kActionVarFlipBit:
        if (uint32_t* v = FindStateVariable(surface, row.mP1, 0)) {
            *v ^= 1u << (row.mP2 & 31);
        }
        break;
    case kActionVarToggleIndexed:
        // The element is chosen by the low 16 bits of key 1's value. An index beyond the key's
        // elements finds nothing.
        if (uint32_t* v = FindStateVariable(surface, row.mP1, VariableOrZero(surface, 1) & 0xFFFF)) {
            *v = *v == 0 ? 1 : 0;
        }
        break;
    case kActionVariantPage:
        HostVariantPageKey(surface, row.mP1, event);
        break;
    case kActionVariantBand:
        HostVariantBandKey(surface, row.mP1, event);
        break;
    case kActionModeStep:
        // The target is 3 when key 3 is nonzero, otherwise 2.
        StepModeIndicator(surface, int8_t(2 + (VariableOrZero(surface, 3) != 0)));
        break;
    case kActionModeStepTo: {
        // The first nonzero key wins: 9 gives 5, then 10 gives 0, then 12 gives 1. Otherwise the
        // target is 4.
        const int8_t target = VariableOrZero(surface, 9) != 0    ? 5
                              : VariableOrZero(surface, 10) != 0 ? 0
                              : VariableOrZero(surface, 12) != 0 ? 1
                                                                 : 4;
        StepModeIndicator(surface, target);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Returns nullptr for an unknown key or an index at or beyond the key's element count. For
// example, key 14 with index 8 gives nullptr.
uint32_t* FindStateVariable(SurfaceEmulator& surface, uint32_t key, uint32_t index)
{
    const StateVariableRow* row = FindRow(key);
    if (row == nullptr || index >= row->mElements) {
        return nullptr;
    }
    return Elements(surface, key) + index;
}

// Returns 0 for an unknown key.
uint32_t StateVariableMaximum(uint32_t key)
{
    const StateVariableRow* row = FindRow(key);
    return row != nullptr ? row->mMaximum : 0;
}

namespace {

// kAnyShift matches any modifier state. Any other value must equal mShift exactly.
bool ShiftApplies(const SurfaceEmulator& surface, const ButtonAction& row)
{
    return row.mShift == kAnyShift || row.mShift == surface.mShift;
}

// Mode and modifiers are read again for every row: a modifier row changes
// mShift for the rows after it.
bool Applies(const SurfaceEmulator& surface, const ButtonAction& row, uint16_t code, uint8_t event)
{
    return row.mCode == code && (row.mEvents & event) != 0 && ShiftApplies(surface, row) &&
           (row.mModes & SurfaceMode(surface)) != 0;
}

} // namespace

// Scans every row of the given table and checks the code on each, so it works for any table, not
// only the indexed one.
void HandleButtonEvent(SurfaceEmulator& surface, std::span<const ButtonAction> table, uint16_t code, uint8_t event)
{
    for (const ButtonAction& row : table) {
        if (Applies(surface, row, code, event)) {
            Perform(surface, row, code, event);
        }
    }
}

void HandleButtonEvent(SurfaceEmulator& surface, uint16_t code, uint8_t event)
{
    const std::span<const ButtonAction> table = ButtonActionTable();
    // The mode is read once: it changes only under the surface lock, which
    // the walk's caller holds. The device's surface is in one mode and sees
    // one edge at a time; anything else takes the code's every row.
    const uint8_t mode = SurfaceMode(surface);
    // When the mode is 0 or has several bits, or the event is not a single bit, the precomputed
    // indexes do not apply. Each of the code's rows is then checked in full by Applies.
    if (!IsOneBit(mode) || !IsOneBit(event)) {
        for (const uint16_t at : ButtonRowsOfCode(code)) {
            if (Applies(surface, table[at], code, event)) {
                Perform(surface, table[at], code, event);
            }
        }
        return;
    }
    // A modifier row changes the modifiers for the rows after it.
    for (const uint16_t at : ButtonRowsOfCode(code, mode, event)) {
        // The index has already matched code, mode and event, so only the modifier state is
        // checked, and it is read afresh for each row.
        if (ShiftApplies(surface, table[at])) {
            Perform(surface, table[at], code, event);
        }
    }
}

} // namespace core
