/*
 * Builds the bytes of a create-buffers request in the 32- or 64-bit layout. The counts are copied
 * as given, while the channel lists are copied only up to the layout's entry limit.
 */
#include "rig/host/BufferRequest.h"

#include "protocol/AsioCommands.h"

#include <cstring>

namespace asiohost {

namespace {

template <typename Layout>
std::vector<uint8_t> Lay(const BufferRequestSpec& spec)
{
    // Value-initialised, so unnamed entries and any padding are zero.
    Layout layout{};
    layout.mSampleWidth = spec.mSampleWidth;
    layout.mBufferFrames = spec.mBufferFrames;
    layout.mOutputCount = spec.mOutputCount;
    layout.mInputCount = spec.mInputCount;
    for (size_t i = 0; i < spec.mOutputs.size() && i < protocol::kAsioRequestEntries; ++i) {
        layout.mOutputChannels[i] = spec.mOutputs[i];
    }
    for (size_t i = 0; i < spec.mInputs.size() && i < protocol::kAsioRequestEntries; ++i) {
        layout.mInputChannels[i] = spec.mInputs[i];
    }
    std::vector<uint8_t> bytes(sizeof layout);
    std::memcpy(bytes.data(), &layout, sizeof layout);
    return bytes;
}

} // namespace

std::vector<uint8_t> BufferRequestSpec::Bytes(bool caller32Bit) const
{
    return caller32Bit ? Lay<protocol::AsioBufferRequest32>(*this) : Lay<protocol::AsioBufferRequest64>(*this);
}

} // namespace asiohost
