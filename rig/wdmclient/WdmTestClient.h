#pragma once
// A test client in the WDM audio driver's place: a driver bound by hardware
// id "*ZVK0010" to the bus driver's audio child device. Its start takes
// WdmAudioInterface and the bus interface, registers its callbacks, gets the
// DMA adapter and one ring per stream slot it serves (from 128 KB halving
// down to 4 KB, capture last). Its streams run as the WDM audio driver runs
// them: stopped when opened, paused, then given their format and run, every
// change from one passive thread under the client's mutex. Each period it
// refills its render rings from a frame-indexed pattern and drains its
// capture rings; MIDI goes out through SendMIDIEvent (a refused event is kept
// for the next write) and MIDI in is counted. Removal stops its streams,
// unregisters, frees its rings and puts the adapter back.

#include "platform/kernel/BusInterface.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Status.h"
#include "protocol/WdmAudioInterface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
class DriverObject;
class Irp;
} // namespace kernel

namespace wdmclient {

inline constexpr char16_t kHardwareId[] = u"*ZVK0010";
inline constexpr uint32_t kLargestRing = 131072;
inline constexpr uint32_t kSmallestRing = 4096;

kernel::NTSTATUS WdmClientDriverEntry(kernel::DriverObject* driver, const std::u16string& registryPath);

// What one stream slot has seen.
struct StreamCounts {
    uint64_t mCallbacks = 0;
    uint64_t mFrames = 0;      // frames moved: written ahead (render) or drained (capture)
    uint64_t mBreaks = 0;      // capture samples that did not follow the pattern's order
    uint64_t mFirstFrame = 0;  // the first frame the position reported (render)
};

class WdmTestClient {
public:
    // The stream slots the client serves: render and capture on these device indices.
    static constexpr uint32_t kIndices[] = {0, 1, 2, 3, 8};

    // The client on the child device `physical` (the bus driver's audio
    // child), or null when none is bound to it.
    static WdmTestClient* OnChild(kernel::DriverObject* driver, kernel::DeviceObject* physical);
    static WdmTestClient* Of(kernel::DeviceObject* device);
    // Told when a client's removal begins, with the child it was bound to.
    static inline void (*sOnRemoval)(kernel::DeviceObject* physical, void* context) = nullptr;
    static inline void* sOnRemovalContext = nullptr;

    // Whether the start took both interfaces, the adapter and its rings.
    bool Started() const { return mStarted; }
    kernel::NTSTATUS StartStatus() const { return mStartStatus; }
    uint32_t Configuration() const { return mConfiguration; }
    uint32_t PeriodFrames();
    uint32_t RingSize(uint32_t index, bool capture) const;
    uint8_t* Ring(uint32_t index, bool capture) const;
    const protocol::WdmAudioInterface& Interface() const { return mInterface; }

    // ---- Streams, from a passive thread ----
    // The stream is created: stopped.
    void Open(uint32_t index, bool capture);
    void Pause(uint32_t index, bool capture);
    // The format, then RUN; a render ring is filled ahead first.
    void Run(uint32_t index, bool capture, protocol::StreamFormatCode format);
    void Stop(uint32_t index, bool capture);
    uint32_t Position(uint32_t index, bool capture);
    StreamCounts Counts(uint32_t index, bool capture) const;
    // Asks the bus driver for another rate.
    void ChangeRate(uint32_t hz);

    // ---- MIDI ----
    // Queued events first; false when the bus driver refused and the event waits.
    bool SendMidi(uint8_t header, uint8_t byte1, uint8_t byte2, uint8_t byte3);
    size_t MidiWaiting() const { return mMidiWaiting.size(); }
    uint64_t MidiIn() const { return mMidiIn.load(); }
    uint32_t LastMidiIn() const { return mLastMidiIn.load(); }
    // Runs on every MIDI event the bus driver delivers, in the bus's context.
    std::function<void(uint32_t event)> mOnMidiIn;

private:
    friend kernel::NTSTATUS WdmClientDriverEntry(kernel::DriverObject* driver, const std::u16string& registryPath);
    struct Slot {
        uint8_t* mRing = nullptr;
        uint32_t mSize = 0;
        protocol::StreamFormatCode mFormat = 0;
        bool mRunning = false;
        uint64_t mWritten = 0;  // render: frames written into the ring
        uint64_t mDrained = 0;  // capture: frames read back
        uint32_t mLastPosition = 0;
        uint64_t mPosition = 0; // frames reported, without the 32-bit wrap
        uint32_t mLastSample[2] = {};
        bool mSeen[2] = {};
        StreamCounts mCounts;
    };

    WdmTestClient(kernel::DeviceObject* device, kernel::DeviceObject* physical, kernel::DeviceObject* lower);
    ~WdmTestClient();

    static kernel::NTSTATUS AddDevice(kernel::DriverObject* driver, kernel::DeviceObject* physical);
    static kernel::NTSTATUS Dispatch(kernel::DeviceObject* device, kernel::Irp* irp);
    static protocol::NtStatus OnMidiInput(void* context, uint32_t* event);
    static protocol::NtStatus OnWavePeriod(void* context, uint32_t deviceIndex, uint32_t direction);

    kernel::NTSTATUS Pnp(kernel::Irp* irp);
    static kernel::NTSTATUS StartedBelow(kernel::DeviceObject* device, kernel::Irp* irp, void* context);
    kernel::NTSTATUS Start();
    void Teardown();
    kernel::NTSTATUS QueryInterface(const kernel::GUID& type, uint16_t size, uint16_t version, kernel::INTERFACE* into);
    Slot& SlotOf(uint32_t index, bool capture) { return mSlots[protocol::StreamSlot(index, capture ? 1 : 0)]; }
    void Lock();
    void Unlock();
    // At the period: the position taken, the render ring refilled ahead or the capture ring drained.
    void Refill(uint32_t index, Slot& slot);
    void Drain(uint32_t index, Slot& slot);
    void TakePosition(uint32_t index, bool capture, Slot& slot);

    kernel::DeviceObject* const mDevice;
    kernel::DeviceObject* const mPhysical;
    kernel::DeviceObject* const mLower;
    kernel::Mutex mMutex;
    protocol::WdmAudioInterface mInterface{};
    kernel::BUS_INTERFACE_STANDARD mBus{};
    kernel::DMA_ADAPTER* mAdapter = nullptr;
    bool mStarted = false;
    kernel::NTSTATUS mStartStatus = kernel::STATUS_SUCCESS;
    uint32_t mConfiguration = 0;
    Slot mSlots[protocol::kWdmStreamSlots];
    std::deque<uint32_t> mMidiWaiting;
    std::atomic<uint64_t> mMidiIn{0};
    std::atomic<uint32_t> mLastMidiIn{0};
};

} // namespace wdmclient
