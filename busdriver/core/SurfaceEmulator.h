#pragma once
// The per-unit control-surface record: what the scans remember between
// status words, the button map's state, and what the host protocols keep.
// It stands apart from the device: it reaches the device through its
// callbacks and, for the LED and motor-fader pumps that the device owns,
// through the cells below.

#include "busdriver/core/SharedCell.h"
#include "busdriver/core/SurfaceCallbacks.h"

#include <atomic>
#include <cstdint>

namespace core {

inline constexpr uint32_t kSurfaceButtonBytes = 16;
inline constexpr uint32_t kSurfaceButtons = kSurfaceButtonBytes * 8;
inline constexpr uint32_t kSurfaceLeds = 128;   // LED numbers 0..116 in use
inline constexpr uint32_t kSurfaceLedLimit = 117;
inline constexpr uint32_t kSurfaceFaders = 9;   // motor faders; 8 is the master
inline constexpr uint32_t kSurfaceFields = 12;  // position fields, field 11 the touch bits
inline constexpr uint32_t kSurfaceEncoders = 12; // 11 is the data wheel
inline constexpr uint32_t kSurfaceDisplayCells = 112;
inline constexpr uint32_t kSurfaceLedStates = 57;

// Status halves 0-31 (words 0-15, low half first): the fader fields, then
// the button bytes in pairs, then the encoder counters.
inline constexpr uint32_t kFaderFieldHalf = 0;
inline constexpr uint32_t kTouchFieldHalf = 11;
inline constexpr uint32_t kButtonHalf = 12;
inline constexpr uint32_t kEncoderHalf = 20;
inline constexpr uint32_t kSurfaceHalves = 32;

// The modes: one bit per control protocol, 0 for none.
inline constexpr uint8_t kModeNative = 0x01;
inline constexpr uint8_t kModeMackie = 0x02;
inline constexpr uint8_t kModeHui = 0x04;
inline constexpr uint8_t kModeHostVariantA = 0x08;
inline constexpr uint8_t kModeHostVariantB = 0x10;
inline constexpr uint8_t kModeMackieFamily = kModeMackie | kModeHostVariantA | kModeHostVariantB;
inline constexpr uint8_t kModeHostVariants = kModeHostVariantA | kModeHostVariantB;

// The device's pump fields the surface resets and, for touches, writes.
// Each lives once, in the device; null cells are left alone.
struct SurfacePumpCells {
    uint8_t* mLedWanted = nullptr;     // [kSurfaceLeds]
    uint8_t* mLedSent = nullptr;       // [kSurfaceLeds]
    uint8_t* mLedGroupDirty = nullptr; // [kSurfaceLeds / 16]
    uint8_t* mLedAddress = nullptr;    // [kSurfaceLeds], 0xFF = none
    uint32_t* mFaderWanted = nullptr;  // [kSurfaceFaders]
    uint32_t* mFaderSent = nullptr;    // [kSurfaceFaders]
    uint8_t* mFaderDirty = nullptr;    // [kSurfaceFaders]
    uint8_t* mTouched = nullptr;       // [kSurfaceFaders]
    uint8_t* mFaderResync = nullptr;   // [kSurfaceFaders]
};

// A SysEx parser's position within its frame.
struct SysExCounters {
    uint8_t mHeaderIndex;
    uint8_t mIdentityIndex;
    uint8_t mDataCount;
    uint8_t mNibbleIndex;
    uint8_t mDisplayPos;
    uint8_t mVersionIndex;
};

// What the host-variant layer shares across all units of a driver.
struct HostVariantShared {
    std::atomic<uint8_t> mNoAssignment{0};
    std::atomic<uint32_t> mLastSelectEvent{0}; // status, note, velocity of the last select LED
};

// The display recognisers' flags: armed at a write's start, cleared by a
// character that does not match.
struct HostVariantRecognisers {
    uint8_t mPan;
    uint8_t mPre;
    uint8_t mBlank;
    uint8_t mLev;
};

inline constexpr uint8_t kVariantNone = 10; // no strip, no aux send
inline constexpr uint32_t kVariantSwitches = 8;

struct SurfaceEmulator {
    uint16_t mButtonCode[kSurfaceButtons];       // by byte * 8 + bit; 0 = none
    uint8_t mButtonPresent[kSurfaceButtonBytes]; // the bits the layout defines
    // The button engine's state variables, keyed 1-15 by the state-variable
    // table (ButtonActionTable). Only action types 13-23 touch them and no row
    // of the action table has one of those types, so all stay 0 after reset;
    // what they were meant to hold is not known.
    uint32_t mStateVars[8];                      // variables 1-8, one element each
    uint32_t mStateVar14[8];                     // variable 14, eight elements
    uint32_t mStateVar15[32];                    // variable 15, 32 elements
    uint8_t mMode; // read and written through LoadCell/StoreCell: commands set it
    uint8_t mShift;
    uint8_t mPrevButtons[kSurfaceButtonBytes];
    int32_t mHostFader[kSurfaceFaders];
    uint16_t mFaderPos[kSurfaceFields]; // filtered; fields 9 and 10 never reported
    uint16_t mTouchPrev;                // 1 = touched
    int16_t mEncoderPrev[kSurfaceEncoders];
    int16_t mEncoderCount[kSurfaceEncoders];
    uint8_t mLedState[kSurfaceLedStates];
    uint32_t mStateVars9to13[5];                 // variables 9-13, one element each
    int8_t mModeIndicator;
    uint8_t mNativeParams[10];
    uint32_t mNativeParamCount;
    uint32_t mNativeState;
    uint32_t mHuiState;
    uint32_t mMackieState;
    // Each parser counts on its own: a frame cut by a mode change resumes
    // where it stopped when its mode returns.
    SysExCounters mNativeCounters;
    SysExCounters mMackieCounters;
    SysExCounters mHuiCounters;
    int16_t mHuiWheelRemainder; // 0..15 between scans
    uint8_t mDeviceByte;
    uint16_t mDisplay[kSurfaceDisplayCells];
    uint8_t mHuiZone;
    // The status halves 0-31 that arrived since the last reset (bit h = half
    // h): a half that never arrived reads as at rest, and an encoder's first
    // counter is its baseline.
    uint32_t mReceivedHalves;
    uint16_t mEncoderBaselined; // bit i: encoder i has its baseline
    // The host-variant layer.
    uint8_t mVariantPage;   // 0 EQ/Pan, 1 Aux 1-4, 2 Aux 5-8
    uint8_t mVariantAssign; // 0 pan, 1 and 2 the host's EQ pages
    uint8_t mVariantBand;   // 4 High .. 1 Low, 0 none
    uint8_t mVariantStrip;  // 0-7 or kVariantNone
    uint8_t mVariantStep;   // the aux pages' sequence
    uint8_t mVariantEqStep; // the EQ page's sequence; kept by InitSurface
    uint8_t mVariantSelectPending;
    uint8_t mVariantEqToggle[kVariantSwitches]; // kept by InitSurface
    uint8_t mVariantAuxToggleA[kVariantSwitches];
    uint8_t mVariantAuxToggleB[kVariantSwitches];
    uint8_t mVariantAuxSel; // 0-7 or kVariantNone
    uint8_t mVariantLastBand;
    uint8_t mVariantSavedBand;
    uint8_t mNoAssignment;                 // kept by InitSurface
    uint8_t mPanSeen;
    HostVariantRecognisers mRecognisers;   // kept by InitSurface
    HostVariantShared* mVariantShared;     // the driver's; not reset
    // mDevice is the owning device (the context the callbacks get).
    SurfaceCallbacks mCallbacks;
    SurfacePumpCells mPumps; // not reset: the device's own fields
};

// Entries of a surface layout; both lists are constant tables.
struct ButtonLayoutEntry {
    uint16_t mCode;
    uint8_t mPosition; // (button byte << 4) | bit
};
struct LedLayoutEntry {
    uint16_t mLed;
    uint8_t mAddress;
};
struct SurfaceLayoutTables {
    const ButtonLayoutEntry* mButtons;
    uint32_t mButtonCount;
    const LedLayoutEntry* mLeds;
    uint32_t mLedCount;
};

// Resets the whole record (the pump cells' values too) and loads a layout.
void InitSurface(SurfaceEmulator& surface, const SurfaceLayoutTables& layout);

// The status table's halves (main unit: whole words) as they arrive.
void NoteStatusHalfReceived(SurfaceEmulator& surface, uint32_t half);
void NoteStatusWordReceived(SurfaceEmulator& surface, uint32_t word);
// Many words at once: bit w of `words` for status word w.
void NoteStatusWordsReceived(SurfaceEmulator& surface, uint64_t words);

inline uint8_t SurfaceMode(const SurfaceEmulator& surface) { return LoadCell(surface.mMode); }
void SetSurfaceMode(SurfaceEmulator& surface, uint8_t mode);

// Three MIDI bytes to the host on the surface's cable, when there is a way.
inline void SendSurfaceMidi(const SurfaceEmulator& surface, uint8_t b1, uint8_t b2, uint8_t b3)
{
    if (surface.mCallbacks.mSendToHost != nullptr) {
        surface.mCallbacks.mSendToHost(surface.mCallbacks.mDevice, b1, b2, b3);
    }
}

// A motor-fader position from the host, when there is a way.
inline void SetSurfaceFader(const SurfaceEmulator& surface, uint32_t fader, uint32_t position)
{
    if (surface.mCallbacks.mSetFader != nullptr) {
        surface.mCallbacks.mSetFader(surface.mCallbacks.mDevice, fader, position);
    }
}

} // namespace core
