#pragma once
// The device as the direct-call client sees it: the secondary base of
// TarroWinDevice, whose address the direct-call interface publishes. The
// operations are in their slot order; here each answers 0 and does nothing
// but the per-period ring exchange, which is this object's own.

#include <cstdint>
#include <string>

namespace windows {

class DirectCallInterface;

// Callbacks into the direct-call client; their results are ignored unless
// stated.
using DirectEventCallback = uint32_t (*)(uint32_t code, uint32_t argument, void* info, void* device);
// Returns the ring offset for the next period.
using DirectPeriodCallback = uint32_t (*)(uint32_t position, void* context);
using DirectMidiCallback = uint32_t (*)(uint32_t kind, const uint8_t* packet, void* context);

// One cable's parser of the MIDI bytes from the unit into four-byte packets.
struct MidiInParser {
    uint32_t mCable;
    uint8_t mPacketCode;
    uint8_t mPacket[3];
    bool mPacketReady;
    uint8_t mState;
    uint8_t mFirstByte;
    uint8_t mSecondByte;
    uint8_t mRunningStatus;
    uint8_t mSysExCount;
};

struct ChannelHalfPair {
    uint32_t* mHalfA;
    uint32_t* mHalfB;
};

class AudioClientInterface {
public:
    static constexpr uint32_t kDeviceChannels = 18;
    static constexpr uint32_t kMidiCables = 8;
    static constexpr uint32_t kRingBytes = 32768;

    AudioClientInterface();
    AudioClientInterface(const AudioClientInterface&) = delete;
    AudioClientInterface& operator=(const AudioClientInterface&) = delete;

    // ---- Operations, in slot order ----
    virtual uint32_t PutMIDIEvent(const uint32_t* event);
    virtual uint32_t RefreshStreaming();
    virtual uint32_t RestoreStreaming();
    virtual uint32_t GetBufferFrames();
    virtual uint32_t GetInputCount();
    virtual uint32_t GetOutputCount();
    virtual uint32_t SetUnitSampleRate(uint32_t hz);
    virtual uint32_t UseOutputChannel(uint32_t channel, uint32_t on);
    virtual uint32_t DeliverMIDIEvent(uint32_t event);
    virtual uint32_t UseInputChannel(uint32_t channel, uint32_t on);
    // Returns the client's ring offset for the next period.
    virtual uint32_t ProcessClientPeriod(uint32_t half, uint64_t copyMask, uint64_t mixMask);

protected:
    ~AudioClientInterface() = default;

    DirectCallInterface* mDirectCallInterface = nullptr;
    std::u16string mInterfaceLink;
    DirectEventCallback mEventCallback = nullptr;
    DirectPeriodCallback mPeriodCallback = nullptr;
    void* mPeriodContext = nullptr;
    DirectMidiCallback mMidiCallback = nullptr;
    void* mMidiContext = nullptr;
    MidiInParser mMidiInParsers[kMidiCables] = {};
    bool mMidiStarted = false;
    uint32_t mMidiInCables = 0;
    uint32_t mMidiOutCables = 0;
    bool mSysExOut[kMidiCables] = {};
    bool mAudioRunning = false; // direct-call audio runs
    uint64_t mInputMask = 0;
    uint32_t* mInputRings[kDeviceChannels] = {};
    ChannelHalfPair mInputHalves[kDeviceChannels] = {};
    ChannelHalfPair mOutputHalves[kDeviceChannels] = {};
    uint64_t mOutputMask = 0; // the client's device output channels
    uint32_t* mOutputRings[kDeviceChannels] = {};
    uint32_t mRingWrap = 0;   // bytes
    uint32_t mFramesDone = 0;
    uint32_t mRingOffset = 0; // bytes
};

} // namespace windows
