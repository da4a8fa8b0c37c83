// The surface record's reset and the loading of a layout.
#include "busdriver/core/SurfaceEmulator.h"

#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/SharedCell.h"
#include "busdriver/core/SurfaceLeds.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace core {

namespace {

// A null cell is skipped, so a device that lacks a pump field is left alone.
template <class T>
void Fill(T* cells, uint32_t count, T value)
{
    if (cells != nullptr) {
        std::fill(cells, cells + count, value);
    }
}

// Puts the device's pump fields back to their start: everything 0 except the LED addresses, which
// become 0xFF (none), and mFaderResync, which becomes 1.
void ResetPumpCells(const SurfacePumpCells& pumps)
{
    Fill(pumps.mLedWanted, kSurfaceLeds, uint8_t(0));
    Fill(pumps.mLedSent, kSurfaceLeds, uint8_t(0));
    Fill(pumps.mLedGroupDirty, kSurfaceLeds / 16, uint8_t(0));
    Fill(pumps.mLedAddress, kSurfaceLeds, uint8_t(0xFF));
    Fill(pumps.mFaderWanted, kSurfaceFaders, uint32_t(0));
    Fill(pumps.mFaderSent, kSurfaceFaders, uint32_t(0));
    Fill(pumps.mFaderDirty, kSurfaceFaders, uint8_t(0));
    Fill(pumps.mTouched, kSurfaceFaders, uint8_t(0));
    Fill(pumps.mFaderResync, kSurfaceFaders, uint8_t(1));
}

} // namespace

void InitSurface(SurfaceEmulator& surface, const SurfaceLayoutTables& layout)
{
    // The parsers' states and counters, the HUI wheel remainder, zone and
    // device byte carry on: a host mid-message at unplug finishes it.
    const uint32_t nativeState = surface.mNativeState, huiState = surface.mHuiState,
                   mackieState = surface.mMackieState;
    // These and the values below are copied out before the wipe and written back after it.
    const SysExCounters native = surface.mNativeCounters, mackie = surface.mMackieCounters,
                        hui = surface.mHuiCounters;
    uint8_t nativeParams[sizeof surface.mNativeParams];
    std::memcpy(nativeParams, surface.mNativeParams, sizeof nativeParams);
    const uint32_t nativeParamCount = surface.mNativeParamCount;
    const int16_t wheel = surface.mHuiWheelRemainder;
    const uint8_t zone = surface.mHuiZone, deviceByte = surface.mDeviceByte;
    // The pump cells point into the device, so only the pointers are kept here; their contents are
    // reset further down.
    const SurfacePumpCells pumps = surface.mPumps;
    const uint8_t eqStep = surface.mVariantEqStep, noAssignment = surface.mNoAssignment;
    uint8_t eqToggle[kVariantSwitches];
    std::memcpy(eqToggle, surface.mVariantEqToggle, sizeof eqToggle);
    const HostVariantRecognisers recognisers = surface.mRecognisers;
    HostVariantShared* const shared = surface.mVariantShared;

    // Zeroes every field not restored below, the callback table included, so every callback entry
    // is null from here on.
    std::memset(static_cast<void*>(&surface), 0, sizeof surface);
    surface.mNativeState = nativeState;
    surface.mHuiState = huiState;
    surface.mMackieState = mackieState;
    surface.mNativeCounters = native;
    surface.mMackieCounters = mackie;
    surface.mHuiCounters = hui;
    std::memcpy(surface.mNativeParams, nativeParams, sizeof nativeParams);
    surface.mNativeParamCount = nativeParamCount;
    surface.mHuiWheelRemainder = wheel;
    surface.mHuiZone = zone;
    surface.mDeviceByte = deviceByte;
    surface.mPumps = pumps;
    surface.mVariantEqStep = eqStep;
    surface.mNoAssignment = noAssignment;
    std::memcpy(surface.mVariantEqToggle, eqToggle, sizeof eqToggle);
    surface.mRecognisers = recognisers;
    surface.mVariantShared = shared;

    surface.mMode = kModeNative;
    std::fill(std::begin(surface.mPrevButtons), std::end(surface.mPrevButtons), uint8_t(0xFF));
    // Every display cell starts as a space character.
    std::fill(std::begin(surface.mDisplay), std::end(surface.mDisplay), uint16_t(0x0020));
    surface.mModeIndicator = 4;
    // Uses the pointers restored above, so the device's fields are reset before the layout's LED
    // addresses are loaded into them.
    ResetPumpCells(pumps);

    // A position's high nibble is the byte and its low three bits are the bit, so 0x25 sets code
    // index 21 and bit 0x20 of byte 2; bit 3 is ignored and a later duplicate entry overwrites an
    // earlier one.
    for (uint32_t i = 0; i < layout.mButtonCount; ++i) {
        const ButtonLayoutEntry& entry = layout.mButtons[i];
        const uint32_t byte = entry.mPosition >> 4;
        const uint32_t bit = entry.mPosition & 7;
        if (entry.mCode == 0 || byte >= kSurfaceButtonBytes) {
            continue;
        }
        surface.mButtonCode[byte * 8 + bit] = entry.mCode;
        surface.mButtonPresent[byte] |= uint8_t(1u << bit);
    }
    // LEDs at 117 and above are skipped; LEDs the layout does not list keep address 0xFF, and
    // nothing is loaded when the device has no address cell.
    for (uint32_t i = 0; i < layout.mLedCount; ++i) {
        const LedLayoutEntry& entry = layout.mLeds[i];
        if (entry.mLed < kSurfaceLedLimit && pumps.mLedAddress != nullptr) {
            pumps.mLedAddress[entry.mLed] = entry.mAddress;
        }
    }

    // Both run on the freshly loaded record, with the mode already set to native.
    ResetHostVariantState(surface);
    RefreshLedStates(surface);
}

void NoteStatusHalfReceived(SurfaceEmulator& surface, uint32_t half)
{
    // Halves 32 and above are ignored rather than shifted past the word.
    if (half < kSurfaceHalves) {
        surface.mReceivedHalves |= 1u << half;
    }
}

void NoteStatusWordReceived(SurfaceEmulator& surface, uint32_t word)
{
    // Word w holds halves 2w and 2w + 1, so word 3 marks halves 6 and 7.
    NoteStatusHalfReceived(surface, word * 2);
    NoteStatusHalfReceived(surface, word * 2 + 1);
}

void NoteStatusWordsReceived(SurfaceEmulator& surface, uint64_t words)
{
    static_assert(kSurfaceHalves == 32);
    // Word w holds halves 2w and 2w + 1: each of the low 16 bits spread to two.
    uint32_t halves = uint32_t(words & 0xFFFF);
    // Each step moves the upper part of every group up by its width, leaving a zero bit between
    // the original bits; words 0 and 2 (0b101) become 0x11, and the final OR with its shift gives
    // 0x33, halves 0, 1, 4 and 5.
    halves = (halves | halves << 8) & 0x00FF00FFu;
    halves = (halves | halves << 4) & 0x0F0F0F0Fu;
    halves = (halves | halves << 2) & 0x33333333u;
    halves = (halves | halves << 1) & 0x55555555u;
    surface.mReceivedHalves |= halves | halves << 1;
}

// A release store, which pairs with the acquire load in SurfaceMode.
void SetSurfaceMode(SurfaceEmulator& surface, uint8_t mode) { StoreCell(surface.mMode, mode); }

} // namespace core
