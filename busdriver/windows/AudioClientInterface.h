#pragma once
// The device as the direct-call client sees it: the secondary base of
// TarroWinDevice, whose address the direct-call interface publishes. The
// operations are in their slot order; here each answers 0 and does nothing
// but the per-period ring exchange, which is this object's own, and the MIDI
// parsers and packets of the client.
//
// No lock guards the rings and masks: the period and the MIDI delivery run
// counted (mDirectInFlight), so that the client's stop and its new
// callbacks wait until no run that read the old state is left.

#include "busdriver/windows/InFlightCount.h"

#include "platform/kernel/SpinLock.h"
#include "protocol/DirectCall.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace windows {

class DirectCallInterface;

using protocol::DirectEventCallback;
using protocol::DirectMidiCallback;
using protocol::DirectPeriodCallback;

// One cable's parser of the MIDI bytes from the unit into four-byte packets.
// A SysEx collects its bytes in mPacket.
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

// A packet for the client: the packet's code, then its three MIDI bytes.
struct MidiInPacket {
    uint8_t mCode;
    uint8_t mBytes[3];
};

// A callback and its context read as one pair: their writer clears the
// callback, stores the context, then stores the callback.
template <typename Callback>
Callback LoadCallbackPair(const std::atomic<Callback>& callback, const std::atomic<void*>& context, void*& contextOut)
{
    for (;;) {
        const Callback first = callback.load();
        contextOut = context.load();
        if (callback.load() == first) {
            return first;
        }
    }
}

struct ChannelHalfPair {
    uint32_t* mHalfA;
    uint32_t* mHalfB;
};

class AudioClientInterface {
public:
    static constexpr uint32_t kDeviceChannels = 18;
    static constexpr uint32_t kMidiCables = protocol::kMidiCables;
    static constexpr uint32_t kRingBytes = protocol::kRingBytes;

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

    // The bytes of a unit event through the parsers of their cables, and
    // the packets made to the client when it takes MIDI on that cable.
    void DeliverToDirectCallClient(uint32_t event);
    // The packets in order, as the client's MIDI entry counts them.
    uint32_t SendPackets(uint32_t count, const uint8_t* packets);
    // One byte through a parser; the packets it completes (at most two: a
    // SysEx ended by a status that makes one of its own) go to `out`.
    static uint32_t ParseMidiByte(MidiInParser& parser, uint8_t byte, MidiInPacket out[2]);

protected:
    ~AudioClientInterface() = default;

    friend class DirectCallInterface;

    // Runs the event callback with the size-change record, if direct-call
    // audio still runs; at passive level, holding no lock.
    void DeliverSizeChangeEvent();

    DirectCallInterface* mDirectCallInterface = nullptr;
    std::u16string mInterfaceLink;
    std::atomic<DirectEventCallback> mEventCallback{nullptr};
    std::atomic<DirectPeriodCallback> mPeriodCallback{nullptr};
    std::atomic<void*> mPeriodContext{nullptr};
    std::atomic<DirectMidiCallback> mMidiCallback{nullptr};
    std::atomic<void*> mMidiContext{nullptr};
    MidiInParser mMidiInParsers[kMidiCables] = {};
    std::atomic<bool> mMidiStarted{false};
    std::atomic<uint32_t> mMidiInCables{0};
    std::atomic<uint32_t> mMidiOutCables{0};
    bool mSysExOut[kMidiCables] = {};
    std::atomic<bool> mAudioRunning{false}; // direct-call audio runs
    std::atomic<uint64_t> mInputMask{0};
    uint32_t* mInputRings[kDeviceChannels] = {};
    ChannelHalfPair mInputHalves[kDeviceChannels] = {};
    ChannelHalfPair mOutputHalves[kDeviceChannels] = {};
    std::atomic<uint64_t> mOutputMask{0}; // the client's device output channels
    uint32_t* mOutputRings[kDeviceChannels] = {};
    uint32_t mRingWrap = 0;   // bytes
    uint32_t mFramesDone = 0;
    uint32_t mRingOffset = 0; // bytes

    // The client's channels were claimed or released: the next buffer
    // rebuilds the channel tables.
    std::atomic<bool> mDirectChannelsChanged{false};
    // The buffer size the client started with, to tell it when the size in
    // use leaves it.
    std::atomic<uint32_t> mDirectFrames{0};
    // The parsers change under it; the callbacks are made once it is released.
    kernel::SpinLock mMidiInLock;
    // Periods, MIDI deliveries and size-change events into the client.
    InFlightCount mDirectInFlight;
};

} // namespace windows
