#pragma once
// The WDM audio driver's streams on one device: per device index and
// direction a slot with its format, state, ring, offset and position. Once a
// period the host-client work converts between the rings and the channel
// halves, runs each start's short warm-up, advances the positions and tells
// the WDM driver which streams moved.
//
// One spin lock keeps the state changes, the format and ring registrations
// and the period's conversions and updates apart; the callbacks and the
// enables refresh run after it is released. Positions and the period length
// are read without it.

#include "busdriver/windows/AudioClientInterface.h"
#include "busdriver/windows/PublishedCallbacks.h"

#include "platform/kernel/SpinLock.h"
#include "protocol/WdmAudioInterface.h"

#include <atomic>
#include <cstdint>

namespace windows {

// What the engine needs of its device.
class ClientStreamDevice {
public:
    // The period in frames, read once per period.
    virtual uint32_t PeriodFrames() = 0;
    virtual bool ConverterDelayOn() = 0;
    // A claim or release of one device channel (0-17) by the channel use rule.
    virtual void UseStreamChannel(bool output, uint32_t channel, bool on) = 0;
    // The channel's halves (null pointers for a channel without them).
    virtual ChannelHalfPair StreamChannelHalves(bool output, uint32_t channel) = 0;
    // The channels the WDM streams hold changed: the tables are rebuilt.
    virtual void WdmChannelsChanged() = 0;
    // The first stream started or the last one ended: the streaming
    // enables follow. May wait on the device mutex.
    virtual void RefreshWdmEnables() = 0;

protected:
    ~ClientStreamDevice() = default;
};

class ClientStreamEngine {
public:
    static constexpr uint32_t kIndices = protocol::kWdmDeviceIndices;
    static constexpr uint32_t kSlots = protocol::kWdmStreamSlots;
    static constexpr uint32_t kDeviceChannels = AudioClientInterface::kDeviceChannels;
    static constexpr uint32_t kHalfFrames = 2048;
    // The render offset of converter-delay compensation, in frames, for device indices below 4.
    static constexpr uint32_t kConverterDelayFrames = 80;
    static constexpr uint32_t kConverterDelayIndices = 4;
    // Periods at least this long play one period of silence first.
    static constexpr uint32_t kLongPeriodFrames = 512;

    struct Callbacks {
        void* mContext;
        protocol::MIDIInputCallback mMidi;
        protocol::WavePeriodCallback mPeriod;
    };

    explicit ClientStreamEngine(ClientStreamDevice& device) : mDevice(device) {}
    ClientStreamEngine(const ClientStreamEngine&) = delete;
    ClientStreamEngine& operator=(const ClientStreamEngine&) = delete;

    // Every slot stopped and empty, callbacks and warm-up flags cleared.
    void Init();

    void RegisterCallbacks(void* context, protocol::MIDIInputCallback midi, protocol::WavePeriodCallback period);
    Callbacks RegisteredCallbacks() const { return mCallbacks.Snapshot(); }
    // False, with the format kept, for a code without channels: its frames
    // would have no size.
    bool SetStreamFormat(uint32_t deviceIndex, protocol::StreamFormatCode code);
    uint32_t SetStreamBuffer(uint32_t deviceIndex, bool capture, void* ring, uint32_t size);
    // Below DISPATCH_LEVEL: the first start and the last stop refresh the enables.
    void SetStreamState(uint32_t deviceIndex, bool capture, uint32_t state);
    uint32_t GetStreamPosition(uint32_t deviceIndex, bool capture) const;
    void DeliverMidiInput(uint32_t event);
    // `exclusive`: held output channels no other client writes this period;
    // `shared`: those another client writes too (mixed into).
    void ProcessWdmPeriod(uint32_t half, uint64_t exclusive, uint64_t shared);

    bool Active() const { return mActive.load(std::memory_order_acquire); }
    uint64_t OutputChannels() const { return mOutputChannels.load(std::memory_order_acquire); }
    uint64_t InputChannels() const { return mInputChannels.load(std::memory_order_acquire); }

    // For the tests and the rig: a slot's state and what it holds.
    uint32_t StateOf(uint32_t slot) const { return mState[slot].load(std::memory_order_acquire); }
    uint64_t HeldChannels(uint32_t slot) const { return mHeld[slot]; }
    uint32_t RenderOffset(uint32_t deviceIndex) const { return mRenderOffset[deviceIndex]; }
    uint32_t CaptureOffset(uint32_t deviceIndex) const { return mCaptureOffset[deviceIndex]; }

private:
    struct Notice {
        uint32_t mIndex;
        uint32_t mDirection;
    };

    // The device channels the stream on `deviceIndex` with `code` holds (both
    // of a pair for up to two channels) and carries; 0 when any lies outside 0-17.
    static uint64_t HeldMap(uint32_t deviceIndex, protocol::StreamFormatCode code);
    static uint64_t CarriedMap(uint32_t deviceIndex, protocol::StreamFormatCode code);
    static uint32_t FirstChannel(uint32_t deviceIndex, protocol::StreamFormatCode code);
    // Under the lock.
    void Claim(uint32_t slot, uint64_t channels);
    void Release(uint32_t slot);
    void UpdateUnions();
    bool AnyOtherRunning(uint32_t slot) const;
    void ConvertRender(uint32_t deviceIndex, uint32_t half, uint32_t frames, uint64_t exclusive, uint64_t shared,
                       uint64_t& written);
    void ConvertCapture(uint32_t deviceIndex, uint32_t half, uint32_t frames);
    void Advance(uint32_t slot, uint32_t& offset, uint32_t frames);

    ClientStreamDevice& mDevice;
    mutable kernel::SpinLock mLock;
    PublishedCallbacks<Callbacks> mCallbacks;

    std::atomic<uint32_t> mState[kSlots] = {};
    protocol::StreamFormatCode mFormat[kSlots] = {};
    std::atomic<uint32_t> mFrameBytes[kSlots] = {};
    // The position in frames; read without the lock.
    std::atomic<uint32_t> mFrameCount[kSlots] = {};
    uint64_t mStreamChannels[kSlots] = {};
    // What a slot's RUN claimed, given back exactly at PAUSE or STOP.
    uint64_t mHeld[kSlots] = {};
    // Each ring's own size: the two directions of an index may differ.
    uint32_t mRingSize[kSlots] = {};
    // Until the first RUN after a STOP: that RUN sets a render slot's start
    // offset and runs the warm-up.
    bool mFromStop[kSlots] = {};
    uint8_t* mRenderRing[kIndices] = {};
    uint8_t* mCaptureRing[kIndices] = {};
    uint32_t mRenderOffset[kIndices] = {};
    uint32_t mCaptureOffset[kIndices] = {};
    uint64_t mRenderStreams = 0;
    uint64_t mCaptureStreams = 0;
    std::atomic<uint64_t> mOutputChannels{0};
    std::atomic<uint64_t> mInputChannels{0};
    std::atomic<bool> mActive{false};
    bool mWarmupNotifyFirst = false;
    bool mWarmupNotifySecond = false;
};

} // namespace windows
