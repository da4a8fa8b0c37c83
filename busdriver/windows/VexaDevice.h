#pragma once
// The functional device of one unit: the class library's Plug and Play
// device and the Windows layer's device in one object, made by AddDevice on
// the unit's device object. It starts the unit, follows bus resets, restarts
// the streams when their completions fall out of step, and gives everything
// back at removal.

#include "busdriver/windows/FunctionalDevice.h"
#include "busdriver/windows/PnpDevice.h"
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/WorkQueue.h"
#include "protocol/DirectCall.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace windows {

class VexaDriver;
class VexaDevice;

// A work item of the device in its own memory; the trampoline runs its
// routine with the item and its device.
struct DeviceWorkItem {
    kernel::WORK_QUEUE_ITEM mItem;
    void (*mRoutine)(DeviceWorkItem* item, VexaDevice* device);
    VexaDevice* mDevice;
};

class VexaDevice final : public PnpDevice, public FunctionalDevice, public TarroWinDevice {
public:
    // Node-number reads of the start: one, then at most this many more,
    // each after a wait.
    static constexpr uint32_t kNodeStabilityWaits = 6;
    // 750 ms, relative, in 100 ns units.
    static constexpr int64_t kNodeStabilityWait = -7'500'000;

    // Makes the device object "TarroDevice<unit number>" and the device on
    // it. STATUS_INSUFFICIENT_RESOURCES when the memory cannot be had; a
    // construction that fails is undone and its status returned.
    static kernel::NTSTATUS Create(VexaDriver& driver, kernel::DeviceObject* physicalDevice, uint32_t unitNumber,
                                   VexaDevice** created);

    uint32_t UnitNumber() const { return mUnitNumber; }
    int32_t BusResetsPending() const { return mBusResetCount.load(std::memory_order_acquire); }
    bool ReinitializationQueued() const { return mReinitQueued.load(std::memory_order_acquire) != 0; }
    uint8_t* InputPacketMemory() const { return mPacketMemoryIn; }
    uint8_t* OutputPacketMemory() const { return mPacketMemoryOut; }
    // The audio child device's object, from the first start until removal.
    kernel::DeviceObject* AudioChild() const { return mAudioChild; }

    // ---- Overrides of the device core and the Windows layer ----
    void SignalForIsocReinitialize() override;
    void DeliverMIDIToHost(core::MIDIEvent event) override;
    kernel::DeviceObject* GetLowerDevice() override { return LowerDeviceObject(); }
    void ReapplyBufferSize() override;
    void ReferenceAudioChild(int32_t delta) override;

    void QueueSizeChangeEvent() override;

    // ---- AudioClientInterface operations supplied here ----
    using core::TarroBaseDevice::PutMIDIEvent;
    // The core's: cable 4 goes to the surface, the rest to the unit.
    uint32_t PutMIDIEvent(const uint32_t* event) override;
    // The unit's event through the direct-call client's parsers.
    uint32_t DeliverMIDIEvent(uint32_t event) override;

    // ---- FunctionalDevice ----
    void IncrementOutstandingRequests() override;
    void DecrementOutstandingRequests() override;

    // The entry the direct-call interface publishes: the name of this
    // driver's file, the interface object of the device at `device` (null
    // unless that address has the interface published now) and the
    // interface version, into `record`. 99 without a record.
    static uint32_t GetDirectCallInterface(void* device, protocol::DirectCallInfo* record);
    // The bus calls it after every reset, at DISPATCH_LEVEL.
    static void BusResetRoutine(void* context);

private:
    VexaDevice(VexaDriver& driver, kernel::DeviceObject* device, kernel::DeviceObject* physicalDevice,
               uint32_t unitNumber);
    ~VexaDevice() override;

    // ---- PnpDevice handlers ----
    kernel::NTSTATUS HandleStart(kernel::Irp* irp) override;
    kernel::NTSTATUS HandleStop(kernel::Irp* irp) override;
    kernel::NTSTATUS HandleRemove(kernel::Irp* irp) override;
    kernel::NTSTATUS HandleSurpriseRemoval(kernel::Irp* irp) override;
    kernel::NTSTATUS HandleDeviceControl(kernel::Irp* irp) override;
    void HandleCleanup(kernel::FileObject* file) override;
    void Destroy() override;

    // The start, by step.
    kernel::NTSTATUS RegisterForBusResets(bool reg);
    void WaitForStableNodeNumber();

    // Work items: the bus-reset pass and the stream reinitialisation.
    DeviceWorkItem* NewWorkItem(void (*routine)(DeviceWorkItem*, VexaDevice*));
    // Holds the remove lock for the item and queues it; false (the item
    // freed) when removal has begun.
    bool QueueWorkItem(DeviceWorkItem* item, kernel::WORK_QUEUE_TYPE queue);
    // Frees the item, then ends the item's hold.
    void EndWorkItem(DeviceWorkItem* item);
    static void WorkItemTrampoline(void* parameter);
    static void BusResetWork(DeviceWorkItem* item, VexaDevice* device);
    static void ReinitializeWork(DeviceWorkItem* item, VexaDevice* device);
    static void SizeChangeEventWork(DeviceWorkItem* item, VexaDevice* device);
    void RunBusResetPass();

    // ---- Operations of the audio child device, the client streams and the
    // direct-call interface ----
    kernel::NTSTATUS CreateAudioChildDevice();
    void DeleteChildDevices();
    void ReportChildrenMissing();
    void InitClientStreams();
    void FreeClientStreams();
    void DeliverToWdmMidiInput(core::MIDIEvent event);
    void PublishDirectCallInterface();
    // Tells the direct-call client, if it asked to be told, that the device goes.
    void NotifyDirectCallClientOfRemoval();
    void WithdrawDirectCallInterface();
    // After the client was told at removal: what it left open released, the
    // interface no longer handed out, the object detached and let go.
    void ReleaseDirectCallInterface();

    VexaDriver& mDriverInstance;
    const uint32_t mUnitNumber;
    std::atomic<int32_t> mBusResetCount{0};
    std::atomic<uint8_t> mReinitQueued{0};
    std::atomic<uint8_t> mSizeEventQueued{0};
    bool mBusResetRegistered = false;
    // A start after a stop repeats none of the one-time steps.
    bool mStartedBefore = false;
    kernel::DeviceObject* mAudioChild = nullptr;
    // Requests counted while removal had begun: they hold no remove lock.
    std::atomic<int32_t> mUnheldRequests{0};
};

} // namespace windows
