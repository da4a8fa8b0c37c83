#pragma once
// The stream engine's integer arithmetic: packets per buffer, frames per
// packet and the frame window a half may deliver. Quotients are truncated
// throughout.

#include <algorithm>
#include <cstdint>

namespace core {

inline constexpr uint32_t kBusCyclesPerSecond = 8000;
inline constexpr uint32_t kMinListPackets = 4;
inline constexpr uint32_t kMaxListPackets = 412;
inline constexpr uint32_t kMinMeasuredRate = 40000;
inline constexpr uint32_t kMaxMeasuredRate = 120000;
inline constexpr uint32_t kHighRateAbove = 50000; // the rate class boundary
inline constexpr uint32_t kMinBufferFrames = 32;
// Above 50 kHz a half is at least 4 packets, about 48 frames: 32-frame
// buffers would overrun their frame window every half and never synchronise.
inline constexpr uint32_t kMinHighRateBufferFrames = 64;
inline constexpr uint32_t kMaxStreamBufferFrames = 2048;

constexpr bool IsHighRate(uint32_t streamRate) { return streamRate > kHighRateAbove; }

// The buffer size the engine runs with for a requested one.
constexpr uint32_t ClampBufferFrames(uint32_t requested, uint32_t streamRate)
{
    const uint32_t floor = IsHighRate(streamRate) ? kMinHighRateBufferFrames : kMinBufferFrames;
    return std::clamp(requested, floor, kMaxStreamBufferFrames);
}

// Packets added to a buffer's worth, so that a list never comes up short.
constexpr uint32_t ExtraPackets(uint32_t bufferFrames, uint32_t streamRate)
{
    if (IsHighRate(streamRate)) {
        return bufferFrames < 256 ? 1 : 2;
    }
    return bufferFrames == 32 || bufferFrames == 64 ? 1 : 2;
}

// Packets that carry `frames` frames at `rate`, plus the extra packets of the
// buffer size; `frames` may be negative when a half has run ahead.
constexpr uint32_t PacketsForFrames(int64_t frames, uint32_t rate, uint32_t bufferFrames, uint32_t streamRate)
{
    if (rate == 0) {
        return kMaxListPackets;
    }
    const int64_t packets = (frames * kBusCyclesPerSecond + rate / 2) / int64_t(rate) +
                            ExtraPackets(bufferFrames, streamRate);
    return uint32_t(std::clamp<int64_t>(packets, kMinListPackets, kMaxListPackets));
}

constexpr uint32_t NominalFramesPerPacket(uint32_t measuredRate)
{
    return (measuredRate + kBusCyclesPerSecond / 2) / kBusCyclesPerSecond;
}

// The most frames one half may deliver, carry included. Up to 50 kHz a
// 64-frame buffer gets 82: both halves start at the nominal 12 packets (72
// frames at 48 kHz), so half B meets 72 + 8 of carry and needs room above 80
// for a unit clock that runs slightly fast.
constexpr uint32_t UpperFrameLimit(uint32_t bufferFrames, uint32_t streamRate)
{
    if (IsHighRate(streamRate)) {
        return bufferFrames < 256 ? bufferFrames + bufferFrames / 2 : bufferFrames + bufferFrames / 4;
    }
    if (bufferFrames == 32) {
        return bufferFrames + 16;
    }
    if (bufferFrames == 64) {
        return bufferFrames + bufferFrames / 4 + 2;
    }
    return bufferFrames + bufferFrames / 4;
}

// (frames * 8000 + packets / 2) / packets in 64 bits: a window of 80000
// packets at 96 kHz holds about 960000 frames, past 32 bits once multiplied.
constexpr uint32_t AverageRate(uint64_t frames, uint64_t packets)
{
    return packets == 0 ? 0 : uint32_t((frames * kBusCyclesPerSecond + packets / 2) / packets);
}

constexpr uint32_t ClampMeasuredRate(uint32_t rate) { return std::clamp(rate, kMinMeasuredRate, kMaxMeasuredRate); }

} // namespace core
