#pragma once
// The sets of routines that convert a run of one channel's samples, each
// sample's 4-byte word inside the ring: `run` samples `step` bytes apart from
// `p`. A run touches no byte before its first sample or past its last
// sample's word. Where the samples lie closer than a word, a capture run
// stores only its samples' bytes; otherwise any other byte it stores it
// stores back as it read it in the same call, with no other value between.
//
// Every set produces the same bytes: the portable set is the reference, and a
// processor's own set (vector units) is taken in its place, chosen once,
// where the processor has it.

#include <cstdint>
#include <span>

namespace windows {

using RenderRun = void (*)(const uint8_t* p, uint32_t step, uint32_t run, uint32_t* target);
using CaptureRun = void (*)(uint8_t* p, uint32_t step, uint32_t run, const uint32_t* source);

inline constexpr uint32_t kSampleWidths = 3; // 2, 3 and 4 bytes

// Entry w serves samples of w + 2 bytes.
struct ConversionSet {
    const char* mName;
    RenderRun mRender[kSampleWidths]; // written into the halves
    RenderRun mMix[kSampleWidths];    // added to them with saturation
    CaptureRun mCapture[kSampleWidths];
};

// The portable routines, a word at a time.
const ConversionSet& PortableConversions();
// Every set this processor can run, the portable one first.
std::span<const ConversionSet* const> RunnableConversions();
// The set the conversions take: the processor's widest, chosen once.
const ConversionSet& ChosenConversions();

} // namespace windows
