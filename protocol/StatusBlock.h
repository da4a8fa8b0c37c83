#pragma once
// The per-unit status, written only by the bus driver and read whole by
// CmdReadStatus.

#include "protocol/BrioRecord.h"
#include "protocol/Tag.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct StatusBlock {
    uint32_t mTag;
    uint32_t mVersion;
    uint32_t mSampleRate;      // current rate in Hz
    uint32_t mRegisterVersion; // unit registers 0, 4, 8, 12 read at plug-in
    uint32_t mFpgaVersion;
    uint32_t mArmVersion;
    uint32_t mHardwareVersion;
    uint32_t mSerial;          // expansion unit serial; 0 for a main unit
    uint32_t mStatusWord32;
    uint32_t mEnableFlags;     // last accepted EnableFlags
    uint32_t mMidiMapping;
    uint8_t mUnitCount;        // units in the unit table
    uint8_t mUnitIndex;        // 0 main unit, 1-15 expansion units
    uint8_t mDeviceAlive;
    uint8_t mPresent;
    uint8_t mAudioRunning;
    uint8_t mMidiRunning;
    uint8_t mActiveClock;
    uint8_t mPanelToggleCount; // wraps
    // Routing indicators, derived from the routing settings (protocol/Indicators.h)
    // each time one is written to the unit: what each value shows is not known,
    // beyond 54's 5 (coax carries S/PDIF 1:2) and 4 (coax duplicates analog 1:2).
    uint8_t mIndicator52;      // from mParameter48, and mCoaxSource when it is 4
    uint8_t mIndicator53;      // from mParameter56
    uint8_t mIndicator54;      // from mCoaxSource
    uint8_t mIndicator55;      // from mParameter56
    uint8_t mParameter64Copy;
    uint8_t mSyncLock;
    uint8_t mUnitKind;
    uint8_t mReserved59;
    BrioRecord mOwnRecord;     // zero for a main unit
    uint8_t mReserved128;
    uint8_t mSelected;
    uint8_t mReserved130[2];
};

static_assert(sizeof(StatusBlock) == 132);
static_assert(std::is_trivially_copyable_v<StatusBlock> && std::is_standard_layout_v<StatusBlock>);
static_assert(offsetof(StatusBlock, mTag) == 0);
static_assert(offsetof(StatusBlock, mVersion) == 4);
static_assert(offsetof(StatusBlock, mSampleRate) == 8);
static_assert(offsetof(StatusBlock, mRegisterVersion) == 12);
static_assert(offsetof(StatusBlock, mFpgaVersion) == 16);
static_assert(offsetof(StatusBlock, mArmVersion) == 20);
static_assert(offsetof(StatusBlock, mHardwareVersion) == 24);
static_assert(offsetof(StatusBlock, mSerial) == 28);
static_assert(offsetof(StatusBlock, mStatusWord32) == 32);
static_assert(offsetof(StatusBlock, mEnableFlags) == 36);
static_assert(offsetof(StatusBlock, mMidiMapping) == 40);
static_assert(offsetof(StatusBlock, mUnitCount) == 44);
static_assert(offsetof(StatusBlock, mUnitIndex) == 45);
static_assert(offsetof(StatusBlock, mDeviceAlive) == 46);
static_assert(offsetof(StatusBlock, mPresent) == 47);
static_assert(offsetof(StatusBlock, mAudioRunning) == 48);
static_assert(offsetof(StatusBlock, mMidiRunning) == 49);
static_assert(offsetof(StatusBlock, mActiveClock) == 50);
static_assert(offsetof(StatusBlock, mPanelToggleCount) == 51);
static_assert(offsetof(StatusBlock, mIndicator52) == 52);
static_assert(offsetof(StatusBlock, mIndicator53) == 53);
static_assert(offsetof(StatusBlock, mIndicator54) == 54);
static_assert(offsetof(StatusBlock, mIndicator55) == 55);
static_assert(offsetof(StatusBlock, mParameter64Copy) == 56);
static_assert(offsetof(StatusBlock, mSyncLock) == 57);
static_assert(offsetof(StatusBlock, mUnitKind) == 58);
static_assert(offsetof(StatusBlock, mReserved59) == 59);
static_assert(offsetof(StatusBlock, mOwnRecord) == 60);
static_assert(offsetof(StatusBlock, mReserved128) == 128);
static_assert(offsetof(StatusBlock, mSelected) == 129);
static_assert(offsetof(StatusBlock, mReserved130) == 130);

inline constexpr uint32_t kStatusWord32 = 7;

// A new device's status: everything zero but these.
constexpr StatusBlock InitialStatus()
{
    StatusBlock status{};
    status.mTag = kTag;
    status.mVersion = kFormatVersion;
    status.mSampleRate = 44100;
    status.mStatusWord32 = kStatusWord32;
    status.mActiveClock = 1;
    status.mDeviceAlive = 1;
    return status;
}

} // namespace protocol
