// The direct-call client's commands. Each writes exactly its fields; the
// sizes are the client's duty, and a command that needs a buffer does
// nothing without one. Opening and closing refuse what would leak rings or
// claims or free them under a running period.
#include "busdriver/windows/DirectCallInterface.h"

#include "platform/kernel/Pool.h"

#include <cstdio>
#include <cstring>

namespace windows {

namespace {

using namespace protocol;

// Copies through memcpy, so an offset need not be aligned for its type; the value is written in
// the processor's byte order.
void PutU32(uint8_t* buffer, uint32_t at, uint32_t value) { std::memcpy(buffer + at, &value, sizeof value); }
void PutU64(uint8_t* buffer, uint32_t at, uint64_t value) { std::memcpy(buffer + at, &value, sizeof value); }
// Reads the same way as PutU32 writes: no alignment is needed and the processor's byte order is
// used.
uint32_t GetU32(const uint8_t* buffer, uint32_t at)
{
    uint32_t value;
    std::memcpy(&value, buffer + at, sizeof value);
    return value;
}
uint64_t GetU64(const uint8_t* buffer, uint32_t at)
{
    uint64_t value;
    std::memcpy(&value, buffer + at, sizeof value);
    return value;
}

// A name NUL-padded to its 64 bytes.
void PutName(uint8_t* buffer, uint32_t at, const char* name)
{
    // snprintf cuts a name that is too long so the field still ends in a NUL, and the zeroed array
    // pads the rest.
    char field[kNameBytes] = {};
    std::snprintf(field, sizeof field, "%s", name);
    std::memcpy(buffer + at, field, sizeof field);
}

// The first flag found in the order 44100, 48000, 88200, 96000 wins, and no flag gives 44100. For
// example, flags with both the 48000 and 96000 bits set give 48000.
uint32_t RateOfFlags(uint32_t flags)
{
    if ((flags & kRateFlag44100) != 0) {
        return 44100;
    }
    if ((flags & kRateFlag48000) != 0) {
        return 48000;
    }
    if ((flags & kRateFlag88200) != 0) {
        return 88200;
    }
    return (flags & kRateFlag96000) != 0 ? 96000 : 44100;
}

// The wrap must be a power of two from 1 to kRingBytes. 0 is excluded separately because 0 & (0 -
// 1) is 0. For 3000, the result of 3000 & 2999 is nonzero, so it is refused.
bool RingWrapUsable(uint32_t wrap) { return wrap != 0 && wrap <= kRingBytes && (wrap & (wrap - 1)) == 0; }

// Only bit 0 of the client's word counts.
bool Enabled(const uint8_t* buffer, uint32_t at) { return (GetU32(buffer, at) & 1) != 0; }

// Start and Stop without a buffer act on audio and leave MIDI alone.
constexpr uint32_t kFlagsWhenNoBuffer = kStartAudio;

} // namespace

uint32_t DirectCallInterface::ExecuteCommand(uint32_t code, uint32_t argument, void* buffer)
{
    // The call is counted before the device is read, so Detach waits for this command. A detached
    // interface makes every command do nothing.
    const Call call(*this);
    AudioClientInterface* device = call.Device();
    if (device == nullptr) {
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Start and stop take a missing buffer as audio alone.
    if (bytes == nullptr && code != DCI_CLOSE_AUDIO && code != DCI_START && code != DCI_STOP) {
        return 0;
    }
    switch (code) {
    case DCI_GET_VERSION:
        GetVersion(bytes);
        break;
    case DCI_GET_DEVICE_INFO:
        GetDeviceInfo(*device, argument, bytes);
        break;
    case DCI_OPEN_AUDIO:
        OpenAudio(*device, bytes);
        break;
    case DCI_CLOSE_AUDIO:
        CloseAudio(*device);
        break;
    case DCI_START:
        Start(*device, bytes);
        break;
    case DCI_STOP:
        Stop(*device, bytes);
        break;
    case DCI_GET_BUFFER_FRAMES:
        GetBufferFrames(*device, bytes);
        break;
    case DCI_GET_MIDI_PORTS:
        GetMidiPorts(bytes);
        break;
    case DCI_OPEN_MIDI:
        OpenMidi(*device, bytes);
        break;
    case DCI_GET_CHANNEL_NAMES:
        GetChannelNames(bytes);
        break;
    default: // DCI_NOTHING and every other code
        break;
    }
    return 0;
}

void DirectCallInterface::GetVersion(uint8_t* buffer)
{
    // The minor version is always 0.
    PutU32(buffer, kVersionMajorAt, kVersionMajor);
    PutU32(buffer, kVersionMinorAt, 0);
    PutU32(buffer, kVersionWordAt, kVersionWord);
}

void DirectCallInterface::GetDeviceInfo(AudioClientInterface& device, uint32_t argument, uint8_t* buffer)
{
    // The whole block is zeroed first, so every byte not written below reads 0.
    std::memset(buffer, 0, kDeviceInfoBytes);
    // A nonzero argument selects the second name.
    PutName(buffer, kDeviceNameAt, argument != 0 ? "Vexa [2]" : "Vexa");
    PutU32(buffer, kInfoOutputCountAt, device.GetOutputCount());
    PutU32(buffer, kInfoInputCountAt, device.GetInputCount());
    PutU32(buffer, kInfoConstant30At, 30);
    PutU32(buffer, kInfoConstant1024At, 1024);
    PutU32(buffer, kInfoConstant1At, 1);
    // The first two outputs and the first eight inputs are analog; the rest are digital.
    for (uint32_t i = 0; i < kClientOutputs; ++i) {
        PutU32(buffer, kInfoOutputKindsAt + 4 * i, i < 2 ? kChannelKindAnalog : kChannelKindDigital);
    }
    for (uint32_t j = 0; j < kClientInputs; ++j) {
        PutU32(buffer, kInfoInputKindsAt + 4 * j, j < 8 ? kChannelKindAnalog : kChannelKindDigital);
    }
}

bool DirectCallInterface::AnyRingOpen(const AudioClientInterface& device) const
{
    for (uint32_t c = 0; c < AudioClientInterface::kDeviceChannels; ++c) {
        if (device.mInputRings[c] != nullptr || device.mOutputRings[c] != nullptr) {
            return true;
        }
    }
    return false;
}

void DirectCallInterface::OpenAudio(AudioClientInterface& device, uint8_t* buffer)
{
    // Refused when the wrap is unusable, audio is running, or a ring is still open. Opening again
    // would lose the old rings or claims.
    const uint32_t wrap = GetU32(buffer, kOpenWrapAt);
    if (!RingWrapUsable(wrap) || device.mAudioRunning || AnyRingOpen(device)) {
        // Refused: the client finds every channel it asked for closed.
        for (uint32_t i = 0; i < kClientOutputs; ++i) {
            if (Enabled(buffer, kOpenOutputEnablesAt + 4 * i)) {
                PutU64(buffer, kOpenOutputRingsAt + 8 * i, 0);
            }
        }
        for (uint32_t j = 0; j < kClientInputs; ++j) {
            if (Enabled(buffer, kOpenInputEnablesAt + 4 * j)) {
                PutU64(buffer, kOpenInputRingsAt + 8 * j, 0);
            }
        }
        return;
    }
    // Rate, wrap and cleared masks are set before any ring is opened. Start later rebuilds the
    // masks from the rings.
    device.SetUnitSampleRate(RateOfFlags(GetU32(buffer, kOpenFlagsAt)));
    device.mRingWrap = wrap;
    device.mOutputMask = 0;
    device.mInputMask = 0;

    // A channel without both halves, or whose ring cannot be had, stays closed.
    auto open = [&](const ChannelHalfPair& halves) -> uint32_t* {
        if (halves.mHalfA == nullptr || halves.mHalfB == nullptr) {
            return nullptr;
        }
        // Allocation failure returns null, which the client sees as a closed channel, just like a
        // missing half.
        return static_cast<uint32_t*>(kernel::ExAllocatePoolZero(mKernel, kernel::PoolType::NonPaged, kRingBytes, kTag));
    };
    for (uint32_t i = 0; i < kClientOutputs; ++i) {
        if (!Enabled(buffer, kOpenOutputEnablesAt + 4 * i)) {
            continue;
        }
        const uint32_t channel = DeviceOutputOf(i);
        uint32_t* ring = open(device.mOutputHalves[channel]);
        device.mOutputRings[channel] = ring;
        // The client receives the ring pointer, or 0 when the channel stayed closed.
        PutU64(buffer, kOpenOutputRingsAt + 8 * i, reinterpret_cast<uint64_t>(ring));
        if (ring != nullptr) {
            // Only a channel that got a ring is claimed, so FreeRings releases exactly what was
            // claimed here.
            device.UseOutputChannel(channel, 1);
        }
    }
    for (uint32_t j = 0; j < kClientInputs; ++j) {
        if (!Enabled(buffer, kOpenInputEnablesAt + 4 * j)) {
            continue;
        }
        const uint32_t channel = DeviceInputOf(j);
        uint32_t* ring = open(device.mInputHalves[channel]);
        device.mInputRings[channel] = ring;
        PutU64(buffer, kOpenInputRingsAt + 8 * j, reinterpret_cast<uint64_t>(ring));
        if (ring != nullptr) {
            device.UseInputChannel(channel, 1);
        }
    }
    // Set even when every requested channel stayed closed.
    device.mDirectChannelsChanged = true;
}

// Each ring is freed, its pointer nulled and its claim released, so AnyRingOpen then returns false
// and OpenAudio can succeed again.
void DirectCallInterface::FreeRings(AudioClientInterface& device)
{
    for (uint32_t c = 0; c < AudioClientInterface::kDeviceChannels; ++c) {
        if (device.mOutputRings[c] != nullptr) {
            kernel::ExFreePoolWithTag(mKernel, device.mOutputRings[c], kTag);
            device.mOutputRings[c] = nullptr;
            device.UseOutputChannel(c, 0);
        }
        if (device.mInputRings[c] != nullptr) {
            kernel::ExFreePoolWithTag(mKernel, device.mInputRings[c], kTag);
            device.mInputRings[c] = nullptr;
            device.UseInputChannel(c, 0);
        }
    }
    device.mDirectChannelsChanged = true;
}

void DirectCallInterface::CloseAudio(AudioClientInterface& device)
{
    // While audio runs, the rings stay, so a period never reads freed memory.
    if (device.mAudioRunning) {
        return;
    }
    FreeRings(device);
}

void DirectCallInterface::Start(AudioClientInterface& device, const uint8_t* buffer)
{
    // The flags are the buffer's first word.
    const uint32_t flags = buffer != nullptr ? GetU32(buffer, 0) : kFlagsWhenNoBuffer;
    // Start while already running ignores the audio part but still honours the MIDI flag.
    if ((flags & kStartAudio) != 0 && !device.mAudioRunning) {
        uint64_t outputs = 0;
        uint64_t inputs = 0;
        // One mask bit per device channel, from the rings open now; this needs kDeviceChannels to
        // be at most 64.
        for (uint32_t c = 0; c < AudioClientInterface::kDeviceChannels; ++c) {
            outputs |= device.mOutputRings[c] != nullptr ? uint64_t(1) << c : 0;
            inputs |= device.mInputRings[c] != nullptr ? uint64_t(1) << c : 0;
        }
        device.mOutputMask = outputs;
        device.mInputMask = inputs;
        // The ring position and frame count restart at 0, and the frame count per period is
        // captured now.
        device.mRingOffset = 0;
        device.mFramesDone = 0;
        device.mDirectFrames = device.GetBufferFrames();
        // Last: the period reads the rest once it sees this.
        device.mAudioRunning = true;
        // Called only after mAudioRunning is set.
        device.RefreshStreaming();
    }
    if ((flags & kStartMidi) != 0) {
        device.mMidiStarted = true;
    }
}

void DirectCallInterface::Stop(AudioClientInterface& device, const uint8_t* buffer)
{
    // Without a buffer, only audio stops.
    const uint32_t flags = buffer != nullptr ? GetU32(buffer, 0) : kFlagsWhenNoBuffer;
    if ((flags & kStartMidi) != 0) {
        device.mMidiStarted = false;
    }
    if ((flags & kStartAudio) != 0) {
        // Running is cleared before the wait, so a period starting later sees the client stopped.
        // One already running is waited for below.
        device.mAudioRunning = false;
        device.mOutputMask = 0;
        device.mInputMask = 0;
    }
    // A period or delivery that saw the client running ends before this returns.
    device.mDirectInFlight.WaitForIdle();
    if ((flags & kStartAudio) != 0) {
        // Streaming is restored only once no period or delivery uses the client.
        device.RestoreStreaming();
    }
}

void DirectCallInterface::GetBufferFrames(AudioClientInterface& device, uint8_t* buffer)
{
    // Returns the device's current frame count; Start captures the same value into mDirectFrames.
    PutU32(buffer, kBufferFramesAt, device.GetBufferFrames());
}

void DirectCallInterface::GetMidiPorts(uint8_t* buffer)
{
    std::memset(buffer, 0, kMidiPortsBytes);
    PutU32(buffer, 0, 2);
    PutU32(buffer, 4, 2);
    PutName(buffer, kMidiInPortNameAt, "Vexa In");
    PutName(buffer, kMidiOutPortNameAt, "Vexa Out");
}

void DirectCallInterface::OpenMidi(AudioClientInterface& device, uint8_t* buffer)
{
    // One bit per cable, from bit 0 of each enable word.
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    for (uint32_t cable = 0; cable < kMidiCables; ++cable) {
        inputs |= Enabled(buffer, kMidiInEnablesAt + 4 * cable) ? 1u << cable : 0;
        outputs |= Enabled(buffer, kMidiOutEnablesAt + 4 * cable) ? 1u << cable : 0;
    }
    // The callback is nulled before the context changes and set last, the same order as in
    // SetCallbacks.
    device.mMidiCallback = nullptr;
    device.mMidiContext = reinterpret_cast<void*>(GetU64(buffer, kMidiCallbackContextAt));
    device.mMidiCallback = reinterpret_cast<DirectMidiCallback>(GetU64(buffer, kMidiCallbackAt));
    device.mMidiInCables = inputs;
    device.mMidiOutCables = outputs;
    // No delivery using the old callback or context is running before the send entry is handed
    // out.
    device.mDirectInFlight.WaitForIdle();
    // The context handed back is this interface, which SendMIDIPackets casts back.
    PutU64(buffer, kSendMidiEntryAt, reinterpret_cast<uint64_t>(&DirectCallInterface::SendMIDIPackets));
    PutU64(buffer, kSendMidiContextAt, reinterpret_cast<uint64_t>(this));
}

void DirectCallInterface::GetChannelNames(uint8_t* buffer)
{
    char name[kNameBytes];
    for (uint32_t j = 0; j < kClientInputs; ++j) {
        // Inputs 0-7 are named "Analog 1" to "Analog 8", then "SPDIF 1" onward. For example, j = 9
        // gives "SPDIF 2". Outputs 0-1 are analog, and i = 2 gives "SPDIF 1".
        std::snprintf(name, sizeof name, j < 8 ? "Analog %u" : "SPDIF %u", j < 8 ? j + 1 : j - 7);
        PutName(buffer, kInputNamesAt + kNameBytes * j, name);
    }
    for (uint32_t i = 0; i < kClientOutputs; ++i) {
        std::snprintf(name, sizeof name, i < 2 ? "Analog %u" : "SPDIF %u", i < 2 ? i + 1 : i - 1);
        PutName(buffer, kOutputNamesAt + kNameBytes * i, name);
    }
}

void DirectCallInterface::ReleaseClientState()
{
    // A null device means the interface is already detached, so a second release does nothing.
    AudioClientInterface* device = mDevice.load();
    if (device == nullptr) {
        return;
    }
    // No call can open a ring or set a callback after this.
    Detach();
    device->mMidiStarted = false;
    device->mAudioRunning = false;
    device->mOutputMask = 0;
    device->mInputMask = 0;
    device->mEventCallback = nullptr;
    device->mPeriodCallback = nullptr;
    device->mMidiCallback = nullptr;
    // The wait comes after every flag and callback is cleared and before the rings are freed, so
    // no period reads a freed ring or calls a forgotten callback.
    device->mDirectInFlight.WaitForIdle();
    FreeRings(*device);
}

} // namespace windows
