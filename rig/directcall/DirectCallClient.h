#pragma once
// A kernel client of the direct-call interface, outside the package as the
// real one is: it knows only protocol/DirectCall.h and the kernel. It finds
// a main unit by the interface class, joins the entry and device addresses
// from the interface's key, calls the entry, and from then on drives the
// unit through the interface object: rings opened, audio and MIDI started, a
// frame-indexed signal written into its output rings and the unit's signal
// checked in its input rings from its period callback (the bus's context),
// MIDI both ways, and on the 0x2005 event it stops and closes at once.

#include "platform/kernel/Kernel.h"
#include "protocol/DirectCall.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
}

namespace directcall {

// What a client writes by default: channel mark 0x40 | device output, then
// the frame, as the unit's own test signal is laid out.
inline constexpr uint32_t kClientSignal = 0x40;

struct ClientPlan {
    std::vector<uint32_t> mOutputs{0, 1}; // client outputs 0-3
    std::vector<uint32_t> mInputs{0, 1};  // client inputs 0-9
    uint32_t mRateFlags = protocol::kRateFlag48000;
    uint32_t mWrap = protocol::kRingBytes;
    uint32_t mMidiInCables = 0x3;
    uint32_t mMidiOutCables = 0x3;
    // The sample of client output `output` at `frame`; empty: the pattern.
    std::function<uint32_t(uint32_t output, uint64_t frame)> mSignal;
};

// The unit's signal on one input: samples seen, and those that did not
// follow the one before.
struct SignalCheck {
    bool mSeen = false;
    uint32_t mLast = 0;
    uint64_t mSamples = 0;
    uint64_t mBreaks = 0;
    void Take(uint32_t channel, uint32_t sample);
};

struct DeviceFacts {
    uint32_t mVersion = 0;
    std::string mName;
    uint32_t mOutputs = 0;
    uint32_t mInputs = 0;
    uint32_t mBufferFrames = 0;
    std::string mMidiIn;
    std::string mMidiOut;
    std::vector<std::string> mInputNames;
    std::vector<std::string> mOutputNames;
};

struct ClientEvent {
    uint32_t mCode;
    uint32_t mFirstWord; // of the info record
};

class DirectCallClient {
public:
    explicit DirectCallClient(kernel::Kernel& kernel);
    // Releases what it still holds.
    ~DirectCallClient();
    DirectCallClient(const DirectCallClient&) = delete;
    DirectCallClient& operator=(const DirectCallClient&) = delete;

    // The first interface of the class (of `physical` when given): values,
    // entry, its own reference, callbacks, then what the device tells.
    bool Attach(kernel::DeviceObject* physical = nullptr);
    bool Attached() const { return mObject != nullptr; }
    // The four values as read, joined.
    uint64_t EntryAddress() const { return mEntryAddress; }
    uint64_t DeviceAddress() const { return mDeviceAddress; }
    const std::u16string& Link() const { return mLink; }
    const DeviceFacts& Facts() const { return mFacts; }
    protocol::IDirectCallInterface* Interface() const { return mObject; }

    // Rings and MIDI; false when a ring it asked for did not come.
    bool Open(const ClientPlan& plan);
    void Start(uint32_t flags = protocol::kStartAudio | protocol::kStartMidi);
    void Stop(uint32_t flags = protocol::kStartAudio | protocol::kStartMidi);
    void Close();
    // Packets {cable << 4 | type, b1, b2, b3}; the count the driver returned.
    uint32_t SendMidi(const std::vector<std::array<uint8_t, 4>>& packets);
    // Lets go of its reference; the interface is not called again.
    void Release();

    // Runs first on every event, before the client's own stop.
    std::function<void(const ClientEvent&)> mOnEvent;
    // A client that ignores the event, to show what the driver does then.
    bool mStopWhenTold = true;
    // Runs on every MIDI packet the driver delivers, in the bus's context.
    std::function<void(const std::array<uint8_t, 4>&)> mOnMidi;

    uint64_t Periods() const { return mPeriods.load(); }
    uint64_t FramesWritten() const { return mFramesWritten.load(); }
    const std::map<uint32_t, SignalCheck>& InputChecks() const { return mInputChecks; }
    std::vector<std::array<uint8_t, 4>> MidiIn() const;
    std::vector<ClientEvent> Events() const;
    uint32_t OutputRingCount() const;

private:
    static uint32_t OnEvent(uint32_t code, uint32_t argument, void* info, void* device);
    static uint32_t OnPeriod(uint32_t position, void* context);
    static uint32_t OnMidi(uint32_t kind, const uint8_t* packet, void* context);
    uint32_t Period(uint32_t position);
    uint32_t Command(uint32_t code, uint32_t argument, void* buffer);
    void ReadFacts();

    kernel::Kernel& mKernel;
    std::u16string mLink;
    uint64_t mEntryAddress = 0;
    uint64_t mDeviceAddress = 0;
    protocol::IDirectCallInterface* mObject = nullptr;
    DeviceFacts mFacts;
    ClientPlan mPlan;
    uint32_t* mOutputRings[protocol::kClientOutputs] = {};
    uint32_t* mInputRings[protocol::kClientInputs] = {};
    protocol::SendMIDIPacketsEntry mSend = nullptr;
    void* mSendContext = nullptr;
    bool mRunning = false;
    uint32_t mFrames = 0;
    uint32_t mOffset = 0;
    uint64_t mFrame = 0;
    std::atomic<uint64_t> mPeriods{0};
    std::atomic<uint64_t> mFramesWritten{0};
    std::map<uint32_t, SignalCheck> mInputChecks; // by device input
    mutable std::mutex mLock;
    std::vector<std::array<uint8_t, 4>> mMidiIn;
    std::vector<ClientEvent> mEvents;
};

} // namespace directcall
