#pragma once
// The sample interleavers: the only code that touches the samples of the
// streams. An input routine scatters each received frame's quadlets into k
// arrays (entry 0 the status index, then the enabled input channels in
// ascending order, entry k-1 the status value); an output routine gathers one
// quadlet per frame from k arrays into the transmit data blocks. Word f of
// every array is frame f of the buffer, counted across the segments.
//
// The routines check nothing (the caller checks that the list is complete and
// current), allocate nothing and take no lock; they write only inside the
// list's segments (output) or the first mFrames words of each array (input).
//
// Every set of routines produces the same bytes: the portable set is the
// reference, and a processor's own set (vector units) is taken in its place,
// chosen once, where the processor has it.

#include "busdriver/core/FrameList.h"

#include <cstdint>
#include <span>

namespace core {

// table[j] receives (input) or supplies (output) quadlet j of every frame.
using SampleRoutine = void (*)(const FrameList& list, uint32_t* const* table);

inline constexpr uint32_t kMinInputWidth = 2;  // the two status quadlets
inline constexpr uint32_t kMaxInputWidth = 20; // 18 input channels
inline constexpr uint32_t kMaxOutputWidth = 18;
inline constexpr uint32_t kMaxBufferFrames = 2048; // words in every array
inline constexpr uint32_t kRoutinesPerDirection = 19; // 0-18 channels

// One set of routines; entry n serves n channels. Output entry 0 is the
// empty routine.
struct InterleaverSet {
    const char* mName;
    SampleRoutine mInput[kRoutinesPerDirection];
    SampleRoutine mOutput[kRoutinesPerDirection];
};

// The output routine when no output channel is enabled.
void EmptyRoutine(const FrameList& list, uint32_t* const* table);

// The portable routines, one per width, a quadlet at a time.
const InterleaverSet& PortableInterleavers();
// Every set this processor can run, the portable one first.
std::span<const InterleaverSet* const> RunnableInterleavers();
// The set the selection takes: the processor's widest, chosen once.
const InterleaverSet& ChosenInterleavers();

// Width inputChannels + 2; null above 18 channels.
SampleRoutine SelectInputRoutine(uint32_t inputChannels);
// Width outputChannels, the empty routine for 0; null above 18 channels.
SampleRoutine SelectOutputRoutine(uint32_t outputChannels);

} // namespace core
