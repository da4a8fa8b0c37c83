#pragma once
// The per-unit settings image: what CmdReadSettings returns, what
// CmdSetParameter changes word by word (a parameter's id is its byte offset)
// and what is persisted as "Preferences".

#include "protocol/BrioRecord.h"
#include "protocol/Tag.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct SettingsBlock {
    uint32_t mTag;
    uint32_t mVersion;
    uint32_t mClockSource;
    uint32_t mSampleRate;
    uint32_t mParameter16;       // 1-3, sent as control bits 4 and 24; its use on the unit is not known
    uint32_t mLatency;           // index into the buffer-size table
    uint32_t mParameter24;       // no register: a change only re-evaluates the stream masks; meaning not known
    uint32_t mParameter28;       // as mParameter24
    uint32_t mReserved32;
    uint32_t mReserved36;
    uint32_t mMasterFaderMode;   // 2: the master fader also sets analog outputs 1-2
    uint32_t mOverloadThreshold; // 0-50 tenths of a dB below full scale
    uint32_t mParameter48;       // 1-4, a routing choice sent as control bits 2, 3 and 7; sets mIndicator52
    uint32_t mCoaxSource;        // 1 S/PDIF 1:2, 2 a copy of analog 1:2
    uint32_t mParameter56;       // 1-2, a routing choice sent as control bit 0; sets mIndicator53 and 55
    uint32_t mControlProtocol;
    uint32_t mParameter64;       // its low byte is copied to the status at plug-in; no other use known
    uint32_t mInputStreamMask;   // always-streaming input channels
    uint32_t mOutputStreamMask;  // always-streaming output channels
    BrioRecord mBrioRecords[kBrioListEntries];
    uint32_t mConverterDelay;
};

static_assert(sizeof(SettingsBlock) == 1168);
static_assert(std::is_trivially_copyable_v<SettingsBlock> && std::is_standard_layout_v<SettingsBlock>);
static_assert(offsetof(SettingsBlock, mTag) == 0);
static_assert(offsetof(SettingsBlock, mVersion) == 4);
static_assert(offsetof(SettingsBlock, mClockSource) == 8);
static_assert(offsetof(SettingsBlock, mSampleRate) == 12);
static_assert(offsetof(SettingsBlock, mParameter16) == 16);
static_assert(offsetof(SettingsBlock, mLatency) == 20);
static_assert(offsetof(SettingsBlock, mParameter24) == 24);
static_assert(offsetof(SettingsBlock, mParameter28) == 28);
static_assert(offsetof(SettingsBlock, mReserved32) == 32);
static_assert(offsetof(SettingsBlock, mReserved36) == 36);
static_assert(offsetof(SettingsBlock, mMasterFaderMode) == 40);
static_assert(offsetof(SettingsBlock, mOverloadThreshold) == 44);
static_assert(offsetof(SettingsBlock, mParameter48) == 48);
static_assert(offsetof(SettingsBlock, mCoaxSource) == 52);
static_assert(offsetof(SettingsBlock, mParameter56) == 56);
static_assert(offsetof(SettingsBlock, mControlProtocol) == 60);
static_assert(offsetof(SettingsBlock, mParameter64) == 64);
static_assert(offsetof(SettingsBlock, mInputStreamMask) == 68);
static_assert(offsetof(SettingsBlock, mOutputStreamMask) == 72);
static_assert(offsetof(SettingsBlock, mBrioRecords) == 76);
static_assert(offsetof(SettingsBlock, mConverterDelay) == 1164);

// The expansion-unit list as a byte range of the block.
inline constexpr uint32_t kBrioRecordsOffset = offsetof(SettingsBlock, mBrioRecords);
inline constexpr uint32_t kBrioRecordsBytes = sizeof(SettingsBlock::mBrioRecords);
static_assert(kBrioRecordsOffset == 76 && kBrioRecordsOffset + kBrioRecordsBytes == 1164);

// The highest parameter id: the offset of the last word.
inline constexpr uint32_t kLastParameterId = offsetof(SettingsBlock, mConverterDelay);

constexpr SettingsBlock DefaultSettings()
{
    SettingsBlock block{};
    block.mTag = kTag;
    block.mVersion = kFormatVersion;
    block.mClockSource = 1;
    block.mSampleRate = 44100;
    block.mParameter16 = 1;
    block.mLatency = 4;
    block.mParameter24 = 1;
    block.mParameter28 = 1;
    block.mMasterFaderMode = 1;
    block.mOverloadThreshold = 25;
    block.mParameter48 = 1;
    block.mCoaxSource = 1;
    block.mParameter56 = 1;
    block.mControlProtocol = 1;
    block.mParameter64 = 1;
    return block;
}

// The only check a loaded block gets: tag and version. Nothing else is range-
// checked here; every reader of a field bounds it where it is used.
constexpr bool IsValidSettings(const SettingsBlock& block)
{
    return block.mTag == kTag && block.mVersion == kFormatVersion;
}

// A block that fails the check is replaced whole by the defaults.
constexpr void ApplyValidityRule(SettingsBlock& block)
{
    if (!IsValidSettings(block)) {
        block = DefaultSettings();
    }
}

} // namespace protocol
