#pragma once
// The device holder: the per-device state of one audio child, kept as plain
// memory in Port Class's device extension after Port Class's 512 bytes, so
// it lives exactly as long as Port Class's device. It holds the bus
// driver's interface table, the miniport tables and the two callbacks the
// bus driver calls from its completions.
//
// One spin lock covers both miniport tables and the wave streams' pointers,
// with a count of callbacks in flight: a callback finds its target and
// counts itself under the lock, works outside it and counts itself out.
// Whoever clears an entry waits at PASSIVE_LEVEL for the count to reach
// zero before the object goes, so no callback reaches a freed object.

#include "platform/kernel/SpinLock.h"
#include "platform/portcls/PortCls.h"
#include "protocol/WdmAudioInterface.h"

#include <cstdint>

namespace kernel {
class DeviceObject;
} // namespace kernel

namespace wdm {

class MidiMiniport;
class WaveMiniport;
class WaveStream;

inline constexpr uint32_t kMidiCables = 7;
inline constexpr uint32_t kWaveIndices = 9;
inline constexpr uint32_t kHolderExtensionSize = portcls::PORT_CLASS_DEVICE_EXTENSION_SIZE;

class AdapterDevice {
public:
    AdapterDevice(kernel::DeviceObject* portClsDevice, kernel::DeviceObject* physical, kernel::DeviceObject* topOfStack,
                  uint32_t instance);
    AdapterDevice(const AdapterDevice&) = delete;
    AdapterDevice& operator=(const AdapterDevice&) = delete;

    // The holder behind Port Class's device.
    static AdapterDevice* Of(kernel::DeviceObject* portClsDevice);

    kernel::DeviceObject* mPortClsDevice;
    kernel::DeviceObject* mTopOfStack;
    kernel::DeviceObject* mPhysicalDevice;
    const uint32_t mInstance;
    protocol::WdmAudioInterface mAudioInterface{};
    bool mStarted = false;

    // Entries are set once a miniport's Init succeeded and cleared when it goes.
    void SetMidiMiniport(uint32_t cable, MidiMiniport* miniport);
    void ClearMidiMiniport(uint32_t cable, MidiMiniport* miniport);
    void SetWaveMiniport(uint32_t index, WaveMiniport* miniport);
    void ClearWaveMiniport(uint32_t index, WaveMiniport* miniport);
    // A wave stream of a direction becomes reachable from the period callback, or stops being so.
    void SetWaveStream(WaveMiniport* miniport, uint32_t direction, WaveStream* stream);
    void ClearWaveStream(WaveMiniport* miniport, uint32_t direction);
    WaveMiniport* WaveMiniportAt(uint32_t index);
    MidiMiniport* MidiMiniportAt(uint32_t cable);

    void RegisterCallbacks();
    // Returns once no callback with this holder runs.
    void UnregisterCallbacks();
    // The interface query answered: its reference is now the holder's.
    void InterfaceTaken() { mInterfaceReferenced = true; }
    // Callbacks unregistered, then the interface's reference given back.
    void ReleaseBus();
    // The last AdapterCommon release: the bus released, lower devices forgotten.
    void Teardown();

    static protocol::NtStatus MIDIInputCallback(void* context, uint32_t* event);
    static protocol::NtStatus WavePeriodCallback(void* context, uint32_t deviceIndex, uint32_t direction);

private:
    // Waits, below DISPATCH_LEVEL, until no callback is in flight.
    void WaitForCallbacks();
    void CallbackDone();

    kernel::SpinLock mTableLock;
    uint32_t mCallbacksInFlight = 0;
    bool mCallbacksRegistered = false;
    bool mInterfaceReferenced = false;
    MidiMiniport* mMidiMiniports[kMidiCables] = {};
    WaveMiniport* mWaveMiniports[kWaveIndices] = {};
};

} // namespace wdm
