#pragma once
// One buffer of frames in one direction, described as segments of packets:
// the engine describes, the interleavers walk. The frames of a segment are
// consecutive data blocks of one packet slot.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace core {

inline constexpr uint32_t kMaxSegments = 412; // as many as a packet list has slots

struct FrameList {
    uint32_t mSequence;     // raised each time the engine starts on the list
    uint32_t mSegmentCount; // segments in use
    uint32_t mFrames;       // frames described so far; complete at mCapacity
    uint32_t mCapacity;     // buffer size in frames when the list was initialised
    uint32_t mChannelMask;  // channel mask when the list was initialised
    uint32_t mChannelCount; // channel count when the list was initialised
    uint8_t* mSegmentData[kMaxSegments]; // first data block of the segment, inside a slot
    uint32_t mSegmentFrames[kMaxSegments];
};

static_assert(std::is_standard_layout_v<FrameList>);
static_assert(std::is_trivially_copyable_v<FrameList>);
static_assert(offsetof(FrameList, mSequence) == 0);
static_assert(offsetof(FrameList, mSegmentCount) == 4);
static_assert(offsetof(FrameList, mFrames) == 8);
static_assert(offsetof(FrameList, mCapacity) == 12);
static_assert(offsetof(FrameList, mChannelMask) == 16);
static_assert(offsetof(FrameList, mChannelCount) == 20);
static_assert(offsetof(FrameList, mSegmentData) == 24);
static_assert(offsetof(FrameList, mSegmentFrames) == 24 + kMaxSegments * sizeof(uint8_t*));

} // namespace core
