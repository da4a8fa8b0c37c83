// Command 259: the half index and the requested halves mapped into the
// calling process. The whole request is checked before anything happens, and
// a mapping that fails part-way takes back everything made before it.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/PageMemory.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Status.h"
#include "protocol/AsioCommands.h"

#include <cstring>

namespace windows {

namespace {

// Either layout, as the checks and the mapping read it.
struct BufferRequest {
    uint32_t mSampleWidth;
    uint32_t mBufferFrames;
    uint32_t mOutputCount;
    // Only the first mOutputCount entries are read; the entries after them are ignored.
    uint32_t mOutputChannels[protocol::kAsioRequestEntries];
    uint32_t mInputCount;
    uint32_t mInputChannels[protocol::kAsioRequestEntries];
};

// Reads the caller's buffer into the layout with a single memcpy, then moves it field by field
// into the common shape. The channel arrays are copied at BufferRequest's size.
template <typename Layout>
BufferRequest CopyRequest(const uint8_t* buffer)
{
    Layout layout;
    std::memcpy(&layout, buffer, sizeof layout);
    BufferRequest request;
    request.mSampleWidth = layout.mSampleWidth;
    request.mBufferFrames = layout.mBufferFrames;
    request.mOutputCount = layout.mOutputCount;
    request.mInputCount = layout.mInputCount;
    std::memcpy(request.mOutputChannels, layout.mOutputChannels, sizeof request.mOutputChannels);
    std::memcpy(request.mInputChannels, layout.mInputChannels, sizeof request.mInputChannels);
    return request;
}

// Any width other than the 16-bit code counts as 4 bytes, so an unknown width is treated as 32-bit
// rather than refused.
uint32_t SampleBytesFor(uint32_t sampleWidth) { return sampleWidth == protocol::kAsioSampleWidth16 ? 2 : 4; }

// Kernel memory described and mapped into the current process.
struct UserMapping {
    kernel::Mdl* mMdl = nullptr;
    uint64_t mUser = 0;
};

// Describes the non-paged memory with an MDL and maps it, cached, into the user space of the
// process that is current. On failure the MDL is freed and the mapping is left empty.
bool MapIntoCaller(kernel::Kernel& kernel, void* memory, uint32_t length, UserMapping& mapping)
{
    mapping.mMdl = kernel::IoAllocateMdl(kernel, memory, length, false, false, nullptr);
    if (mapping.mMdl == nullptr) {
        return false;
    }
    kernel::MmBuildMdlForNonPagedPool(mapping.mMdl);
    void* user = kernel::MmMapLockedPagesSpecifyCache(mapping.mMdl, kernel::UserMode, kernel::MmCached, nullptr,
                                                      false, kernel::NormalPagePriority);
    if (user == nullptr) {
        kernel::IoFreeMdl(mapping.mMdl);
        mapping.mMdl = nullptr;
        return false;
    }
    mapping.mUser = uint64_t(uintptr_t(user));
    return true;
}

void UnmapFromCaller(UserMapping& mapping)
{
    // A mapping with no MDL is only reset. Resetting lets a second call on the same mapping do
    // nothing.
    if (mapping.mMdl != nullptr) {
        kernel::MmUnmapLockedPages(reinterpret_cast<void*>(uintptr_t(mapping.mUser)), mapping.mMdl);
        kernel::IoFreeMdl(mapping.mMdl);
    }
    mapping = {};
}

} // namespace

int32_t TarroWinDevice::CmdAsioCreateBuffers(kernel::FileObject* file, bool caller32Bit, uint8_t* buffer,
                                             uint32_t inLength, uint32_t outLength, uint32_t* replyLength)
{
    // The request and reply sizes follow the caller's bitness, and both lengths must match
    // exactly.
    const uint32_t requestBytes =
        caller32Bit ? sizeof(protocol::AsioBufferRequest32) : sizeof(protocol::AsioBufferRequest64);
    const uint32_t replyBytes = caller32Bit ? sizeof(protocol::AsioBufferReply32) : sizeof(protocol::AsioBufferReply64);
    if (buffer == nullptr || inLength != requestBytes || outLength != replyBytes ||
        kernel::CurrentProcess() == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    const BufferRequest request = caller32Bit ? CopyRequest<protocol::AsioBufferRequest32>(buffer)
                                              : CopyRequest<protocol::AsioBufferRequest64>(buffer);

    const uint32_t sampleBytes = SampleBytesFor(request.mSampleWidth);
    // The product is taken in 64 bits so it cannot wrap. For example, 512 frames at 4 bytes give
    // 2048, which must be nonzero and no more than one channel half.
    const uint64_t length = uint64_t(request.mBufferFrames) * sampleBytes;
    if (length == 0 || length > protocol::kChannelHalfBytes || request.mOutputCount > protocol::kAsioChannels ||
        request.mInputCount > protocol::kAsioChannels) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // Only the entries within the counts: the ASIO driver leaves stale data
    // in the rest.
    auto usable = [this](const uint32_t* channels, uint32_t count, uint32_t firstSlot) {
        for (uint32_t i = 0; i < count; ++i) {
            if (channels[i] >= kDeviceChannels) {
                return false;
            }
            const ChannelHalfPair& halves = mChannelHalves[firstSlot + channels[i]];
            if (halves.mHalfA == nullptr || halves.mHalfB == nullptr) {
                return false;
            }
        }
        return true;
    };
    if (!usable(request.mOutputChannels, request.mOutputCount, kDeviceChannels) ||
        !usable(request.mInputChannels, request.mInputCount, 0)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }

    // A session left by another handle of this process (a second driver
    // object of the host opens new handles and never closes the old).
    if (mSession.mProcess != nullptr || AnyMapping()) {
        // Everything left from the old session is taken down before the new index is allocated, so
        // the old mappings are not overwritten and lost.
        EndSession(true);
    }

    SharedHalfIndexState index = {};
    // A whole zeroed page is allocated, but only sizeof(protocol::SharedHalfIndex) bytes of it are
    // mapped to the caller.
    index.mIndex = static_cast<uint8_t*>(
        kernel::ExAllocatePoolZero(mKernel, kernel::PoolType::NonPaged, kernel::kPageSize, kDriverPoolTag));
    if (index.mIndex == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    UserMapping indexMapping;
    if (!MapIntoCaller(mKernel, index.mIndex, sizeof(protocol::SharedHalfIndex), indexMapping)) {
        kernel::ExFreePoolWithTag(mKernel, index.mIndex, kDriverPoolTag);
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    index.mMdl = indexMapping.mMdl;
    index.mUserAddress = indexMapping.mUser;
    {
        kernel::Irql previous;
        // The index is published under mPeriodLock, the same lock UnmapSession takes to swap it
        // out.
        kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
        mHalfIndex = index;
        kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    }

    // Positions are filled in request order, and positions[i] is written only after both halves
    // are mapped. If half B fails, half A is undone here. Channels mapped before a failure stay
    // mapped until UnmapSession below takes them down together with the index.
    auto mapChannels = [&](const uint32_t* channels, uint32_t count, bool output) {
        AsioMapping* positions = output ? mAsioOutputs : mAsioInputs;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t channel = channels[i];
            const ChannelHalfPair& halves = mChannelHalves[(output ? kDeviceChannels : 0) + channel];
            UserMapping a;
            UserMapping b;
            if (!MapIntoCaller(mKernel, halves.mHalfA, uint32_t(length), a)) {
                return false;
            }
            if (!MapIntoCaller(mKernel, halves.mHalfB, uint32_t(length), b)) {
                UnmapFromCaller(a);
                return false;
            }
            positions[i] = {channel, a.mMdl, b.mMdl, a.mUser, b.mUser};
            if (output) {
                // The channel is marked in use only once it is fully mapped; UnmapChannel clears
                // the mark.
                UseOutputChannel(channel, 1);
            } else {
                UseInputChannel(channel, 1);
            }
        }
        return true;
    };
    if (!mapChannels(request.mOutputChannels, request.mOutputCount, true) ||
        !mapChannels(request.mInputChannels, request.mInputCount, false)) {
        UnmapSession();
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }

    uint64_t outputMask = 0;
    for (uint32_t i = 0; i < request.mOutputCount; ++i) {
        // Sets one bit per output channel: channels 0 and 3 give 0x9.
        outputMask |= uint64_t(1) << request.mOutputChannels[i];
    }
    // Written over the request; entries past the counts keep what they held.
    for (uint32_t i = 0; i < request.mInputCount; ++i) {
        // Inputs and outputs go to their own offsets in the reply layout. A 32-bit caller receives
        // the low 32 bits of each user address.
        const AsioMapping& m = mAsioInputs[i];
        if (caller32Bit) {
            const protocol::AsioBufferEntry32 entry = {uint32_t(m.mUserA), uint32_t(m.mUserB)};
            std::memcpy(buffer + offsetof(protocol::AsioBufferReply32, mInputs) + i * sizeof entry, &entry, sizeof entry);
        } else {
            const protocol::AsioBufferEntry64 entry = {m.mUserA, m.mUserB};
            std::memcpy(buffer + offsetof(protocol::AsioBufferReply64, mInputs) + i * sizeof entry, &entry, sizeof entry);
        }
    }
    for (uint32_t i = 0; i < request.mOutputCount; ++i) {
        const AsioMapping& m = mAsioOutputs[i];
        if (caller32Bit) {
            const protocol::AsioBufferEntry32 entry = {uint32_t(m.mUserA), uint32_t(m.mUserB)};
            std::memcpy(buffer + offsetof(protocol::AsioBufferReply32, mOutputs) + i * sizeof entry, &entry,
                        sizeof entry);
        } else {
            const protocol::AsioBufferEntry64 entry = {m.mUserA, m.mUserB};
            std::memcpy(buffer + offsetof(protocol::AsioBufferReply64, mOutputs) + i * sizeof entry, &entry,
                        sizeof entry);
        }
    }

    // The session state is recorded only after every step has succeeded, so a request that fails
    // leaves no owner recorded.
    mSampleBytes = sampleBytes;
    mAsioOutputMask = outputMask;
    // Binds the session to this process and file. CleanupFile compares mSession.mFile with each
    // file it cleans up.
    mSession.Set(kernel::CurrentProcess(), file);
    mSessionFrames = StreamBufferFrames();
    mChannelsChanged = true;
    *replyLength = replyBytes;
    return kernel::STATUS_SUCCESS;
}

} // namespace windows
