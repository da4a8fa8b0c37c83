#pragma once
// A main unit's audio streams driven end to end, for tests and the rig: the
// channel arrays the core's move fills and reads (both halves), the pattern
// the host plays ((channel << 24) | frame count, as the unit records), and
// the checks that every input sample arrived and every output sample reached
// the unit without a gap. Each output buffer gets the next frames of the
// pattern right before its move, and each input buffer is checked right
// after it, in the completion; the output check runs on what the unit
// captured.

#include "tests/core/support/TestPlatformDevice.h"

#include "sim/Unit.h"
#include "sim/VirtualClock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace coretest {

struct InputCheck {
    uint64_t mBuffers = 0;
    uint64_t mFrames = 0;
    uint64_t mGaps = 0;            // a sample not the one after the last of its channel
    uint64_t mStatusMismatches = 0; // a status value not the unit's word of its index
};

struct OutputCheck {
    uint64_t mSamples = 0;
    uint64_t mGaps = 0;
};

class StreamHarness {
public:
    StreamHarness(sim::VirtualClock& clock, TestPlatformDevice& device);
    ~StreamHarness();
    StreamHarness(const StreamHarness&) = delete;
    StreamHarness& operator=(const StreamHarness&) = delete;

    // Before audio starts: the masks through the device's setters, the arrays
    // attached, the unit's status table taken as it is now.
    void UseChannels(uint32_t inputMask, uint32_t outputMask);

    // Runs the clock until the stream is locked and not broken; the cycles it
    // took.
    std::optional<sim::Cycles> RunUntilLocked(sim::Cycles limit);
    // From here on, continuity is checked afresh (what the unit captured so
    // far is dropped).
    void Rebase();

    InputCheck Input() const { return mInput; }
    // Checks what the unit captured since the last call.
    OutputCheck TakeOutput();

private:
    void FillOutput(uint32_t half, uint32_t frames);
    void CheckInput(uint32_t half, uint32_t frames);
    bool StatusValueFits(uint32_t index, uint32_t value);

    using Words = std::array<uint32_t, 2048>;

    sim::VirtualClock& mClock;
    TestPlatformDevice& mDevice;
    uint32_t mInputMask = 0;
    uint32_t mOutputMask = 0;
    std::vector<Words> mArrays; // [direction][half][channel]
    // The live words as last seen; the others carry filler.
    std::array<std::optional<uint32_t>, 64> mStatusTable = {};
    std::array<std::optional<uint32_t>, 18> mLastInput = {};
    std::array<std::optional<uint32_t>, 18> mLastOutput = {};
    uint64_t mNextOutputFrame = 0;
    InputCheck mInput;
    OutputCheck mOutput;
};

} // namespace coretest
