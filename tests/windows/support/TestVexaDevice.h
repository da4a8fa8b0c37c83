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
    // Removal releases the ranges the unplug would have.
    ~TestVexaDevice() override;

    kernel::DeviceObject* GetLowerDevice() override { return mLowerDevice; }
    void DeliverMIDIToHost(core::MIDIEvent event) override { mDelivered.push_back(event); }
    // What the address ranges hand the core: the lengths, then the core's own.
    void OnMidiReceived(uint32_t count) override
    {
        mMidiReceived.push_back(count);
        windows::TarroWinDevice::OnMidiReceived(count);
    }
    void OnAsyncStatusReceived(uint32_t count) override
    {
        mStatusReceived.push_back(count);
        windows::TarroWinDevice::OnAsyncStatusReceived(count);
    }

    void IncrementOutstandingRequests() override { mOutstanding.fetch_add(1); }
    void DecrementOutstandingRequests() override { mOutstanding.fetch_sub(1); }
    int32_t Outstanding() const { return mOutstanding.load(); }

    const std::vector<core::MIDIEvent>& Delivered() const { return mDelivered; }
    const std::vector<uint32_t>& MidiReceived() const { return mMidiReceived; }
    const std::vector<uint32_t>& StatusReceived() const { return mStatusReceived; }
    const uint32_t* UnitStatusWords() const { return mUnitStatus; }
    void SetLowerDevice(kernel::DeviceObject* lower) { mLowerDevice = lower; }
    void HoldAsioEvent(windows::EventHolder* holder) { mAsioEvent = holder; }
    void SetGenerationNumber(uint32_t generation) { mGenerationNumber = generation; }
    uint8_t* MidiReceiveBuffer() { return mMidiReceiveBuffer; }
    uint8_t* AsyncStatusBuffer() { return mAsyncStatusBuffer; }
    core::AddressRange& MidiRangeSlot() { return mMidiRange; }
    core::AddressRange& StatusRangeSlot() { return mStatusRange; }

private:
    kernel::DeviceObject* mLowerDevice;
    std::atomic<int32_t> mOutstanding{0};
    std::vector<core::MIDIEvent> mDelivered;
    std::vector<uint32_t> mMidiReceived;
    std::vector<uint32_t> mStatusReceived;
};

} // namespace wintest
