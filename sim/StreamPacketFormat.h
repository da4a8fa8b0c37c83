#pragma once
// The layout of the unit's isochronous packets as the unit knows it: a
// two-quadlet CIP header (source, data block size, a flag byte and the data
// block counter; then format 0x3E) followed by data blocks of DBS quadlets.
// The record stream carries per frame a status index quadlet, the enabled
// inputs and a status value quadlet; the playback stream carries the enabled
// outputs.

#include <bit>
#include <cstdint>

namespace sim {

inline constexpr uint32_t kStreamCipBytes = 8;
inline constexpr uint32_t kStreamCipQuadlet1 = 0xBE000000; // what the host sends
inline constexpr uint32_t kRecordCipQuadlet1 = 0xBE00FFFF; // the unit adds "no time stamp"
inline constexpr uint32_t kStreamChannels = 18;            // per direction
inline constexpr uint32_t kStreamChannelBits = (1u << kStreamChannels) - 1;
inline constexpr uint32_t kStatusWords = 64;
inline constexpr uint8_t kStreamTag = 1;

// The largest packet the unit takes from the host; the host's transmit slot.
inline constexpr uint32_t kPlaybackMaxPacketBytes = 1088;
// The most that fits the host's receive slot after its two words.
inline constexpr uint32_t kHostReceiveRoom = 1212;

constexpr uint32_t StreamChannelCount(uint32_t mask) { return uint32_t(std::popcount(mask & kStreamChannelBits)); }
constexpr uint32_t RecordBlockQuadlets(uint32_t inputMask) { return StreamChannelCount(inputMask) + 2; }

constexpr uint32_t CipQuadlet0(uint32_t sid, uint32_t dbs, uint32_t dbc)
{
    return (sid & 0xFF) << 24 | (dbs & 0xFF) << 16 | (dbc & 0xFF);
}

// The sample the unit sends for `channel` in frame `frame` of its stream, and
// the one a host is expected to send back: the channel in the top byte, a
// 24-bit frame count below, so any gap or reordering shows.
constexpr uint32_t PatternSample(uint32_t channel, uint64_t frame) { return channel << 24 | uint32_t(frame & 0xFFFFFF); }
constexpr uint32_t PatternChannel(uint32_t sample) { return sample >> 24; }
constexpr uint32_t PatternFrame(uint32_t sample) { return sample & 0xFFFFFF; }
constexpr uint32_t NextPatternSample(uint32_t sample) { return (sample & 0xFF000000) | ((sample + 1) & 0xFFFFFF); }

} // namespace sim
