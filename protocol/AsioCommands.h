#pragma once
// The device commands of the ASIO driver (256-266) and the records they carry.
// They travel like every device command (protocol/DeviceCommands.h); the
// driver ORs Cmd32BitFlag into the number for a 32-bit caller, whose records
// have 32-bit reserved words and addresses.

#include <cstddef>
#include <cstdint>

namespace protocol {

inline constexpr uint32_t CmdAsioGetInfo = 256;
inline constexpr uint32_t CmdAsioStart = 257;
inline constexpr uint32_t CmdAsioStop = 258;
inline constexpr uint32_t CmdAsioCreateBuffers = 259;
inline constexpr uint32_t CmdAsioDisposeBuffers = 260;
inline constexpr uint32_t CmdAsioClose = 261;
inline constexpr uint32_t CmdAsioSetClockSource = 262;
inline constexpr uint32_t CmdAsioGetClockStatus = 263;
inline constexpr uint32_t CmdAsioSetSampleRate = 264;
inline constexpr uint32_t CmdAsioOutputReady = 265;
inline constexpr uint32_t CmdAsioGetConstants = 266;

constexpr bool IsAsioCommand(uint32_t command) { return command >= CmdAsioGetInfo && command <= CmdAsioGetConstants; }

inline constexpr uint32_t kAsioMagic = 0x61063;
// Channels a host may map per direction, and the entries its request has room for.
inline constexpr uint32_t kAsioChannels = 18;
inline constexpr uint32_t kAsioRequestEntries = 34;
// One half of one channel: one period of up to 2048 samples of 4 bytes.
inline constexpr uint32_t kChannelHalfBytes = 8192;
// A sample width of 16 bits asks for 2-byte samples; any other for 4.
inline constexpr uint32_t kAsioSampleWidth16 = 16;

struct AsioInfo {
    uint32_t mMagic;
    uint32_t mBufferFrames;
    uint32_t mInputCount;
    uint32_t mOutputCount;
    uint32_t mSampleBits;
};
static_assert(sizeof(AsioInfo) == 20);
static_assert(offsetof(AsioInfo, mMagic) == 0);
static_assert(offsetof(AsioInfo, mBufferFrames) == 4);
static_assert(offsetof(AsioInfo, mInputCount) == 8);
static_assert(offsetof(AsioInfo, mOutputCount) == 12);
static_assert(offsetof(AsioInfo, mSampleBits) == 16);

struct AsioClockStatus {
    uint32_t mClockSource;
    uint32_t mSampleRate;
    uint32_t mResetRequest;
};
static_assert(sizeof(AsioClockStatus) == 12);
static_assert(offsetof(AsioClockStatus, mClockSource) == 0);
static_assert(offsetof(AsioClockStatus, mSampleRate) == 4);
static_assert(offsetof(AsioClockStatus, mResetRequest) == 8);

struct AsioConstants {
    uint32_t mValues[4];
};
static_assert(sizeof(AsioConstants) == 16);
inline constexpr AsioConstants kAsioConstants = {{102, 103, 44, 44}};

// The request of a 64-bit caller.
struct AsioBufferRequest64 {
    uint32_t mSampleWidth;
    uint32_t mBufferFrames;
    uint64_t mReserved;
    uint32_t mOutputCount;
    uint32_t mOutputChannels[kAsioRequestEntries];
    uint32_t mInputCount;
    uint32_t mInputChannels[kAsioRequestEntries];
};
static_assert(sizeof(AsioBufferRequest64) == 296);
static_assert(offsetof(AsioBufferRequest64, mSampleWidth) == 0);
static_assert(offsetof(AsioBufferRequest64, mBufferFrames) == 4);
static_assert(offsetof(AsioBufferRequest64, mReserved) == 8);
static_assert(offsetof(AsioBufferRequest64, mOutputCount) == 16);
static_assert(offsetof(AsioBufferRequest64, mOutputChannels) == 20);
static_assert(offsetof(AsioBufferRequest64, mInputCount) == 156);
static_assert(offsetof(AsioBufferRequest64, mInputChannels) == 160);

// The request of a 32-bit caller.
struct AsioBufferRequest32 {
    uint32_t mSampleWidth;
    uint32_t mBufferFrames;
    uint32_t mReserved;
    uint32_t mOutputCount;
    uint32_t mOutputChannels[kAsioRequestEntries];
    uint32_t mInputCount;
    uint32_t mInputChannels[kAsioRequestEntries];
};
static_assert(sizeof(AsioBufferRequest32) == 292);
static_assert(offsetof(AsioBufferRequest32, mSampleWidth) == 0);
static_assert(offsetof(AsioBufferRequest32, mBufferFrames) == 4);
static_assert(offsetof(AsioBufferRequest32, mReserved) == 8);
static_assert(offsetof(AsioBufferRequest32, mOutputCount) == 12);
static_assert(offsetof(AsioBufferRequest32, mOutputChannels) == 16);
static_assert(offsetof(AsioBufferRequest32, mInputCount) == 152);
static_assert(offsetof(AsioBufferRequest32, mInputChannels) == 156);

// Where the host finds the two halves of one requested channel.
struct AsioBufferEntry64 {
    uint64_t mHalfA;
    uint64_t mHalfB;
};
static_assert(sizeof(AsioBufferEntry64) == 16);
static_assert(offsetof(AsioBufferEntry64, mHalfB) == 8);

struct AsioBufferEntry32 {
    uint32_t mHalfA;
    uint32_t mHalfB;
};
static_assert(sizeof(AsioBufferEntry32) == 8);
static_assert(offsetof(AsioBufferEntry32, mHalfB) == 4);

// Written over the request, in request order; entries past the counts are
// left as they were.
struct AsioBufferReply64 {
    AsioBufferEntry64 mInputs[kAsioRequestEntries];
    AsioBufferEntry64 mOutputs[kAsioRequestEntries];
};
static_assert(sizeof(AsioBufferReply64) == 1088);
static_assert(offsetof(AsioBufferReply64, mOutputs) == 544);

struct AsioBufferReply32 {
    AsioBufferEntry32 mInputs[kAsioRequestEntries];
    AsioBufferEntry32 mOutputs[kAsioRequestEntries];
};
static_assert(sizeof(AsioBufferReply32) == 544);
static_assert(offsetof(AsioBufferReply32, mOutputs) == 272);

// The half every mapped channel of the host processes now: 0 for A, 1 for B.
struct SharedHalfIndex {
    uint8_t mHalf;
};
static_assert(sizeof(SharedHalfIndex) == 1);

} // namespace protocol
