#pragma once
// A stand-in for the most-derived device, for tests only: it supplies what
// the functional device gives TarroWinDevice (the lower device, the
// outstanding-request count, MIDI towards the host) and opens the layer's
// state to the tests.

#include "busdriver/windows/TarroWinDevice.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace wintest {

class TestVexaDevice : public windows::FunctionalDevice, public windows::TarroWinDevice {
public:
    TestVexaDevice(windows::WinDriverContext& driver, kernel::DeviceObject* systemDevice,
                   kernel::DeviceObject* lowerDevice);

    kernel::DeviceObject* GetLowerDevice() override { return mLowerDevice; }
    void DeliverMIDIToHost(core::MIDIEvent event) override { mDelivered.push_back(event); }

    void IncrementOutstandingRequests() override { mOutstanding.fetch_add(1); }
    void DecrementOutstandingRequests() override { mOutstanding.fetch_sub(1); }
    int32_t Outstanding() const { return mOutstanding.load(); }

    const std::vector<core::MIDIEvent>& Delivered() const { return mDelivered; }
    void SetLowerDevice(kernel::DeviceObject* lower) { mLowerDevice = lower; }
    void SetGenerationNumber(uint32_t generation) { mGenerationNumber = generation; }
    uint8_t* MidiReceiveBuffer() { return mMidiReceiveBuffer; }
    uint8_t* AsyncStatusBuffer() { return mAsyncStatusBuffer; }
    core::AddressRange& MidiRangeSlot() { return mMidiRange; }
    core::AddressRange& StatusRangeSlot() { return mStatusRange; }

private:
    kernel::DeviceObject* mLowerDevice;
    std::atomic<int32_t> mOutstanding{0};
    std::vector<core::MIDIEvent> mDelivered;
};

} // namespace wintest
