#pragma once
// The audio child device: one per functional device, the physical device on
// which the system loads the WDM audio driver. It answers the identity and
// capability requests that bind that driver to it, and hands it two
// interfaces: WdmAudioInterface (the device's entries for the WDM streams
// and MIDI) and the standard bus interface with the minimal DMA adapter.
// Its device object belongs to the bus driver; the driver's dispatch entry
// routes its requests here. The functional device deletes it at removal.

#include "busdriver/windows/DeviceDispatchTarget.h"

#include "platform/kernel/Pool.h"
#include "platform/kernel/RemoveLock.h"
#include "platform/kernel/Status.h"

#include <atomic>
#include <cstdint>

namespace kernel {
class DeviceObject;
class DriverObject;
class Irp;
} // namespace kernel

namespace windows {

class PnpDevice;
class TarroWinDevice;

class AudioChildDevice final : public DeviceDispatchTarget {
public:
    // "Tarro\*ZVK0010" and "*ZVK0010", each ended by two NULs.
    static constexpr char16_t kDeviceId[] = u"Tarro\\*ZVK0010\0";
    static constexpr char16_t kHardwareId[] = u"*ZVK0010\0";
    // What the replies are allocated with, and the identity strings the child keeps.
    static constexpr kernel::PoolTag kReplyTag = kernel::PoolTagOf("New ");
    static constexpr kernel::PoolTag kIdentityTag = kernel::PoolTagOf("Cid ");
    // The instance id's buffer, in bytes.
    static constexpr uint32_t kInstanceIdBytes = 24;

    // A new child of `parent` (whose Windows layer is `device`), its object
    // still initializing. A child that cannot be made, or whose identity
    // strings cannot be had, is undone and STATUS_INSUFFICIENT_RESOURCES returned.
    static kernel::NTSTATUS Create(kernel::DriverObject* driver, PnpDevice& parent, TarroWinDevice& device,
                                   uint32_t unitNumber, kernel::PoolTag tag, AudioChildDevice** created);
    static AudioChildDevice* Of(kernel::DeviceObject* device);
    // The object and its device object go.
    void Delete();

    kernel::DeviceObject* Object() const { return mDeviceObject; }
    int32_t ReferenceCount() const { return mReferences.load(std::memory_order_acquire); }
    void AddReference(int32_t delta) { mReferences.fetch_add(delta, std::memory_order_acq_rel); }

    kernel::NTSTATUS Dispatch(kernel::Irp* irp) override;
    // Passes a Plug and Play request of the child to the top of the parent's
    // stack and completes it with that answer; nothing routes to it.
    kernel::NTSTATUS ForwardToParent(kernel::Irp* irp);

private:
    AudioChildDevice(kernel::DeviceObject* device, PnpDevice& parent, TarroWinDevice& windowsDevice,
                     uint32_t unitNumber, kernel::PoolTag tag);
    ~AudioChildDevice();

    kernel::NTSTATUS DispatchPnp(kernel::Irp* irp);
    kernel::NTSTATUS DispatchPower(kernel::Irp* irp);
    kernel::NTSTATUS QueryId(kernel::Irp* irp);
    kernel::NTSTATUS QueryBusInformation(kernel::Irp* irp);
    kernel::NTSTATUS QueryCapabilities(kernel::Irp* irp);
    kernel::NTSTATUS QueryInterface(kernel::Irp* irp);
    // Writes the status, releases the dispatcher's hold and completes.
    kernel::NTSTATUS Complete(kernel::Irp* irp, kernel::NTSTATUS status);
    static kernel::NTSTATUS ForwardDone(kernel::DeviceObject* device, kernel::Irp* irp, void* context);

    kernel::DeviceObject* const mDeviceObject;
    PnpDevice& mParent;
    TarroWinDevice& mWindowsDevice;
    const uint32_t mUnitNumber;
    const kernel::PoolTag mTag;
    kernel::RemoveLock mRemoveLock;
    std::atomic<int32_t> mReferences{0};
    char16_t* mDeviceIdText = nullptr;
    char16_t* mHardwareIdText = nullptr;
};

} // namespace windows
