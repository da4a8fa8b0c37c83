#pragma once
// What a kernel class library gives a functional device, kept to what this
// driver needs: the device object on the unit's stack, the remove lock that
// every request holds while its handler runs, the dispatch of requests to
// the handlers, passing a request down, the device interface, the child list
// and the device power state.
//
// Every handler releases the remove lock that the dispatcher took, before it
// completes or passes the request on; the helpers below do it.

#include "busdriver/windows/ChildDeviceList.h"
#include "busdriver/windows/DeviceDispatchTarget.h"

#include "platform/kernel/Guid.h"
#include "platform/kernel/PnpTypes.h"
#include "platform/kernel/RemoveLock.h"
#include "platform/kernel/Status.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kernel {
class DeviceObject;
class DriverObject;
class FileObject;
class Irp;
class Kernel;
} // namespace kernel

namespace windows {

class PnpDevice : public DeviceDispatchTarget {
public:
    PnpDevice(const PnpDevice&) = delete;
    // The size of the extension of every device object of this driver.
    static constexpr uint32_t kExtensionSize = sizeof(DeviceDispatchTarget*);
    PnpDevice& operator=(const PnpDevice&) = delete;

    // A named device object whose extension will hold its PnpDevice.
    static kernel::NTSTATUS CreateDeviceObject(kernel::DriverObject* driver, const std::u16string& name,
                                               kernel::DeviceObject** device);
    // The driver's entry for every request it serves, on a functional device
    // or a child.
    static kernel::NTSTATUS DispatchEntry(kernel::DeviceObject* device, kernel::Irp* irp);

    kernel::NTSTATUS ConstructionStatus() const { return mConstructionStatus; }
    kernel::DeviceObject* SystemDeviceObject() const { return mDeviceObject; }
    kernel::DeviceObject* PhysicalDevice() const { return mPhysicalDevice; }
    kernel::DeviceObject* LowerDeviceObject() const { return mLowerDevice; }
    kernel::RemoveLock& GetRemoveLock() { return mRemoveLock; }
    ChildDeviceList& Children() { return mChildren; }
    const std::u16string& DeviceInterfaceLink() const { return mDeviceInterfaceLink; }
    // The unit's capabilities as the devices below gave them at the start.
    const kernel::DEVICE_CAPABILITIES& Capabilities() const { return mCapabilities; }
    kernel::DEVICE_POWER_STATE PowerState() const { return mPowerState.load(std::memory_order_acquire); }
    // The lower (more powered) of the unit's capability mapping for the
    // system state and the lowest state of the children.
    kernel::DEVICE_POWER_STATE DevicePowerStateFor(kernel::SYSTEM_POWER_STATE state) const;

protected:
    // Attaches `device` to the stack of `physical` and registers the device
    // interface; a failure is left in ConstructionStatus.
    PnpDevice(kernel::DeviceObject* device, kernel::DeviceObject* physical, const kernel::GUID& interfaceClass);
    // Detaches from the stack and deletes the device object.
    virtual ~PnpDevice();

    // ---- Handlers ----
    // Runs once the devices below have started.
    virtual kernel::NTSTATUS HandleStart(kernel::Irp* irp) = 0;
    virtual kernel::NTSTATUS HandleStop(kernel::Irp* irp) = 0;
    // Releases the dispatcher's hold and waits for the others to end.
    virtual kernel::NTSTATUS HandleRemove(kernel::Irp* irp) = 0;
    virtual kernel::NTSTATUS HandleSurpriseRemoval(kernel::Irp* irp) = 0;
    virtual kernel::NTSTATUS HandleDeviceControl(kernel::Irp* irp) = 0;
    virtual void HandleCleanup(kernel::FileObject* file) = 0;
    // The object goes; the device object with it.
    virtual void Destroy() = 0;

    // ---- Helpers; each releases the dispatcher's hold first ----
    kernel::NTSTATUS PassDown(kernel::Irp* irp);
    kernel::NTSTATUS CompleteRequest(kernel::Irp* irp, kernel::NTSTATUS status);
    void ReleaseHold(kernel::Irp* irp);
    // The interface on or off; a failure is of no consequence to the caller.
    void SetInterfaceState(bool enable);
    kernel::Kernel& PnpKernel() const;

private:
    kernel::NTSTATUS Dispatch(kernel::Irp* irp) override;
    kernel::NTSTATUS DispatchPnp(kernel::Irp* irp);
    kernel::NTSTATUS DispatchPower(kernel::Irp* irp);
    kernel::NTSTATUS Start(kernel::Irp* irp);
    kernel::NTSTATUS Remove(kernel::Irp* irp);
    kernel::NTSTATUS QueryCapabilities(kernel::Irp* irp);
    kernel::NTSTATUS QueryRelations(kernel::Irp* irp);
    kernel::NTSTATUS Cleanup(kernel::Irp* irp);
    // Sends the request down and waits for the devices below to complete it.
    kernel::NTSTATUS ForwardAndWait(kernel::Irp* irp);
    // The unit's capabilities, asked of the devices below at the start (the
    // Plug and Play manager asks before this device is attached).
    void QueryLowerCapabilities();
    static kernel::NTSTATUS SignalLowerDone(kernel::DeviceObject* device, kernel::Irp* irp, void* context);
    static kernel::NTSTATUS CapabilitiesDone(kernel::DeviceObject* device, kernel::Irp* irp, void* context);

    kernel::DeviceObject* const mDeviceObject;
    kernel::DeviceObject* const mPhysicalDevice;
    kernel::DeviceObject* mLowerDevice = nullptr;
    kernel::RemoveLock mRemoveLock;
    ChildDeviceList mChildren;
    std::u16string mDeviceInterfaceLink;
    kernel::NTSTATUS mConstructionStatus = kernel::STATUS_SUCCESS;
    std::atomic<kernel::DEVICE_POWER_STATE> mPowerState{kernel::PowerDeviceD0};
    kernel::DEVICE_CAPABILITIES mCapabilities{};
};

} // namespace windows
