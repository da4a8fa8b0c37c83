#pragma once
// A create-buffers request (command 259) as a host lays it out for its word
// size. The counts stand apart from the channel lists, so that a request can
// claim more channels than it names, as a faulty host might.

#include <cstdint>
#include <vector>

namespace asiohost {

struct BufferRequestSpec {
    uint32_t mSampleWidth = 32;
    uint32_t mBufferFrames = 256;
    uint32_t mOutputCount = 0;
    std::vector<uint32_t> mOutputs;
    uint32_t mInputCount = 0;
    std::vector<uint32_t> mInputs;

    // The request's bytes for a 32- or a 64-bit caller.
    std::vector<uint8_t> Bytes(bool caller32Bit) const;
};

} // namespace asiohost
