/*
 * Keeps Port Class's state for each adapter device. PcAddAdapterDevice creates a functional
 * device, attaches it above the physical device, and records a PortClsDevice in both the device
 * extension and a global list; Of and OnPhysical search that list under gLock.
 * PcInitializeAdapterDriver routes every request to PcDispatch, which passes everything except
 * Plug and Play straight down. Pnp runs the adapter's start callback after the lower driver has
 * started. On removal it withdraws the subdevices' interfaces, releases their ports and miniports,
 * and deletes the device, while stream counts let surprise removal hold the device open until its
 * last stream is released.
 */
#include "platform/portcls/PortClsDevice.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Wait.h"
#include "platform/portcls/Faults.h"
#include "platform/portcls/PortObjects.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace portcls {

namespace {

// Guards gDevices, the removal listeners, gNextListener and every device's stream counters; it is
// not recursive, so nothing called while holding it may take it again.
std::mutex gLock;
std::vector<PortClsDevice*> gDevices;
std::map<uint64_t, PortClsDevice::RemovalListener> gRemovalListeners;
uint64_t gNextListener = 1;

// Under gLock.
PortClsDevice* FindLocked(kernel::DeviceObject* device)
{
    auto found = std::find_if(gDevices.begin(), gDevices.end(), [device](PortClsDevice* state) { return state->Device() == device; });
    return found != gDevices.end() ? *found : nullptr;
}

// The first pointer-sized slot of the device extension holds the state; PcAddAdapterDevice refuses
// smaller extensions before writing it, and removal sets it back to null.
PortClsDevice** SlotOf(kernel::DeviceObject* device) { return static_cast<PortClsDevice**>(device->DeviceExtension); }


// Returning STATUS_MORE_PROCESSING_REQUIRED keeps the start request with Start, which completes it
// again itself; the event is signaled only when the lower driver returned pending, the one case
// where Start waits.
kernel::NTSTATUS SignalBelow(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    if (irp->PendingReturned) {
        kernel::KeSetEvent(static_cast<kernel::Event*>(context), 0, false);
    }
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

// Null for a port without a description, as after DropMiniport, or for an index past PinCount: pin
// 3 of a filter with 3 pins gives null.
const PCPIN_DESCRIPTOR* PinOf(const PortBase* port, uint32_t pin)
{
    const PCFILTER_DESCRIPTOR* description = port != nullptr ? port->Description() : nullptr;
    return description != nullptr && pin < description->PinCount ? &description->Pins[pin] : nullptr;
}

} // namespace

PortClsDevice::PortClsDevice(kernel::DeviceObject* device, kernel::DeviceObject* physical, kernel::DeviceObject* lower,
                             PCPFNSTARTDEVICE start, uint32_t maxObjects)
    : mDevice(device), mPhysical(physical), mLower(lower), mStart(start), mMaxObjects(maxObjects)
{
}

PortClsDevice* PortClsDevice::Of(kernel::DeviceObject* device)
{
    std::lock_guard guard(gLock);
    return FindLocked(device);
}

PortClsDevice* PortClsDevice::OnPhysical(kernel::DeviceObject* physical)
{
    std::lock_guard guard(gLock);
    for (PortClsDevice* device : gDevices) {
        if (device->mPhysical == physical) {
            return device;
        }
    }
    return nullptr;
}

uint64_t PortClsDevice::AddRemovalListener(RemovalListener listener)
{
    std::lock_guard guard(gLock);
    gRemovalListeners.emplace(gNextListener, std::move(listener));
    return gNextListener++;
}

void PortClsDevice::RemoveRemovalListener(uint64_t id)
{
    std::lock_guard guard(gLock);
    gRemovalListeners.erase(id);
}

void PortClsDevice::TellRemovalListeners()
{
    // Listeners are copied under the lock and called after it is released, so a listener may add
    // or remove listeners or call Of without deadlocking on gLock.
    std::vector<RemovalListener> listeners;
    {
        std::lock_guard guard(gLock);
        for (const auto& [id, listener] : gRemovalListeners) {
            listeners.push_back(listener);
        }
    }
    for (const RemovalListener& listener : listeners) {
        listener(mDevice);
    }
}

void PortClsDevice::StreamOpened(kernel::DeviceObject* device)
{
    std::lock_guard guard(gLock);
    if (PortClsDevice* state = FindLocked(device)) {
        ++state->mStreams;
        return;
    }
    kernel::VerifierFailure("a stream opened on a device Port Class does not have");
}

void PortClsDevice::StreamReleased(kernel::DeviceObject* device)
{
    kernel::DeviceObject* heldOn = nullptr;
    {
        std::lock_guard guard(gLock);
        PortClsDevice* state = FindLocked(device);
        if (state == nullptr || state->mStreams == 0) {
            kernel::VerifierFailure("a stream released that Port Class's device does not have");
            return;
        }
        --state->mStreams;
        // Each release while surprise removal holds streams gives back one hold; with 2 held, the
        // first release leaves 1 and the second lets removal proceed.
        if (state->mStreamsHeldOpen > 0) {
            --state->mStreamsHeldOpen;
            heldOn = state->mPhysical;
        }
    }
    // The last of them lets the waiting removal run, which deletes the device.
    if (heldOn != nullptr) {
        // Called after gLock is released, since closing the last hold can run the removal, which
        // takes gLock itself and deletes this state.
        heldOn->GetKernel().GetPnp().FileClosed(heldOn);
    }
}

uint32_t PortClsDevice::LiveStreams() const
{
    std::lock_guard guard(gLock);
    return mStreams;
}

const Subdevice* PortClsDevice::Find(const std::u16string& name) const
{
    for (const Subdevice& subdevice : mSubdevices) {
        if (subdevice.name == name) {
            return &subdevice;
        }
    }
    return nullptr;
}

const Subdevice* PortClsDevice::Find(const PortBase* port) const
{
    for (const Subdevice& subdevice : mSubdevices) {
        if (subdevice.base == port) {
            return &subdevice;
        }
    }
    return nullptr;
}

NTSTATUS PcInitializeAdapterDriver(kernel::DriverObject* driver, const std::u16string&, PCPFNADDDEVICE addDevice)
{
    NTSTATUS status = kernel::STATUS_SUCCESS;
    // When CallFails reports failure, its status is returned and the driver object is left
    // untouched.
    if (CallFails(PcCall::InitializeAdapterDriver, &status)) {
        return status;
    }
    for (auto& entry : driver->MajorFunction) {
        entry = PcDispatch;
    }
    driver->AddDevice = addDevice;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice, PCPFNSTARTDEVICE start,
                            uint32_t maxObjects, uint32_t extensionSize)
{
    NTSTATUS status = kernel::STATUS_SUCCESS;
    if (CallFails(PcCall::AddAdapterDevice, &status)) {
        return status;
    }
    // The extension must fit the state pointer SlotOf writes, and a start callback is required
    // because Start calls it once the lower driver has started.
    if (extensionSize < PORT_CLASS_DEVICE_EXTENSION_SIZE || start == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    kernel::DeviceObject* device = nullptr;
    status = kernel::IoCreateDevice(driver, extensionSize, u"", 0x2F /* kernel streaming */, kernel::FILE_AUTOGENERATED_DEVICE_NAME,
                                    false, &device);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    kernel::DeviceObject* lower = kernel::IoAttachDeviceToDeviceStack(device, physicalDevice);
    if (lower == nullptr) {
        kernel::IoDeleteDevice(device);
        return kernel::STATUS_NO_SUCH_DEVICE;
    }
    // The state is reachable through the extension and the global list before
    // DO_DEVICE_INITIALIZING is cleared, so later requests find it.
    auto* state = new PortClsDevice(device, physicalDevice, lower, start, maxObjects);
    *SlotOf(device) = state;
    {
        std::lock_guard guard(gLock);
        gDevices.push_back(state);
    }
    device->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS PcNewPort(IPort** port, const GUID& classId)
{
    *port = nullptr;
    NTSTATUS status = kernel::STATUS_SUCCESS;
    if (CallFails(PcCall::NewPort, &status)) {
        return status;
    }
    if (classId == CLSID_PortWaveCyclic) {
        return NewWaveCyclicPort(port);
    }
    if (classId == CLSID_PortMidi) {
        return NewMidiPort(port);
    }
    if (classId == CLSID_PortTopology) {
        return NewTopologyPort(port);
    }
    return kernel::STATUS_INVALID_PARAMETER;
}

NTSTATUS PcRegisterSubdevice(kernel::DeviceObject* device, const std::u16string& name, IUnknown* port)
{
    PortClsDevice* state = PortClsDevice::Of(device);
    PortBase* base = PortBase::Of(port);
    // These early rejections keep the port's miniport, unlike every failure below, which drops it.
    if (state == nullptr || base == nullptr || base->Miniport() == nullptr || name.empty()) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = kernel::STATUS_SUCCESS;
    // A failing CallFails leaves its status in `status` and falls through to the shared failure
    // path.
    if (CallFails(PcCall::RegisterSubdevice, &status)) {
    } else if (state->Find(name) != nullptr) {
        status = kernel::STATUS_OBJECT_NAME_COLLISION;
    } else if (state->mSubdevices.size() >= state->mMaxObjects) {
        status = kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    std::u16string link;
    if (kernel::NT_SUCCESS(status)) {
        // Registered on the physical device with the subdevice name as reference string; `link` is
        // enabled below and disabled in ReleaseSubdevices.
        status = kernel::IoRegisterDeviceInterface(state->mPhysical, &KSCATEGORY_AUDIO, &name, &link);
    }
    if (!kernel::NT_SUCCESS(status)) {
        // A port that is not registered is never used: it lets its miniport
        // go, so that a miniport holding its port does not keep both alive.
        base->DropMiniport();
        return status;
    }
    kernel::IoSetDeviceInterfaceState(device->GetKernel(), link, true);
    // The subdevice list holds its own reference on the port, given back in ReleaseSubdevices.
    port->AddRef();
    state->mSubdevices.push_back({name, port, base, link});
    return kernel::STATUS_SUCCESS;
}

NTSTATUS PcRegisterPhysicalConnection(kernel::DeviceObject* device, IUnknown* fromPort, uint32_t fromPin, IUnknown* toPort,
                                      uint32_t toPin)
{
    NTSTATUS status = kernel::STATUS_SUCCESS;
    if (CallFails(PcCall::RegisterPhysicalConnection, &status)) {
        return status;
    }
    PortClsDevice* state = PortClsDevice::Of(device);
    const Subdevice* from = state != nullptr ? state->Find(PortBase::Of(fromPort)) : nullptr;
    const Subdevice* to = state != nullptr ? state->Find(PortBase::Of(toPort)) : nullptr;
    const PCPIN_DESCRIPTOR* out = from != nullptr ? PinOf(from->base, fromPin) : nullptr;
    const PCPIN_DESCRIPTOR* in = to != nullptr ? PinOf(to->base, toPin) : nullptr;
    // Both ports must be registered subdevices of this device, the source pin must flow out and
    // the destination pin in; an out-of-range pin fails here too.
    if (out == nullptr || in == nullptr || out->KsPinDescriptor.DataFlow != KSPIN_DATAFLOW_OUT ||
        in->KsPinDescriptor.DataFlow != KSPIN_DATAFLOW_IN) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    state->mConnections.push_back({from->name, fromPin, to->name, toPin});
    return kernel::STATUS_SUCCESS;
}

NTSTATUS PcDispatch(kernel::DeviceObject* device, kernel::Irp* irp)
{
    PortClsDevice* state = PortClsDevice::Of(device);
    // An unknown device, including one whose removal has finished, gets the request completed at
    // once.
    if (state == nullptr) {
        irp->IoStatus.Status = kernel::STATUS_NO_SUCH_DEVICE;
        kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
        return kernel::STATUS_NO_SUCH_DEVICE;
    }
    if (kernel::IoGetCurrentIrpStackLocation(irp)->MajorFunction == kernel::IRP_MJ_PNP) {
        return state->Pnp(irp);
    }
    kernel::IoSkipCurrentIrpStackLocation(irp);
    return kernel::IoCallDriver(state->mLower, irp);
}

NTSTATUS PortClsDevice::Start(kernel::Irp* irp)
{
    kernel::Event done(mDevice->GetKernel(), kernel::NotificationEvent, false);
    // Copied rather than skipped so the next location carries the start parameters as well as
    // SignalBelow.
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    kernel::IoSetCompletionRoutine(irp, SignalBelow, &done, true, true, true);
    if (kernel::IoCallDriver(mLower, irp) == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
    }
    NTSTATUS status = irp->IoStatus.Status;
    if (kernel::NT_SUCCESS(status)) {
        // The callback gets null when StartWithoutResources() holds, otherwise an empty list whose
        // reference is given back right after the call.
        IResourceList* resources = StartWithoutResources() ? nullptr : NewEmptyResourceList();
        status = mStart(mDevice, irp, resources);
        ReleaseAndClear(resources);
        // Once any start succeeds, mStarted stays true even if a later start fails.
        mStarted = mStarted || kernel::NT_SUCCESS(status);
    }
    // Completed here because SignalBelow stopped its completion; Information is always zero.
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
    return status;
}

void PortClsDevice::ReleaseSubdevices()
{
    for (Subdevice& subdevice : mSubdevices) {
        kernel::IoSetDeviceInterfaceState(mDevice->GetKernel(), subdevice.link, false);
    }
    // The ports' registrations first, then the miniports; a miniport that
    // holds its port keeps it until the miniport goes.
    std::vector<Subdevice> gone;
    // Swapping empties mSubdevices before any Release runs, so code reached from a release sees no
    // subdevices.
    gone.swap(mSubdevices);
    std::vector<PortBase*> bases;
    for (Subdevice& subdevice : gone) {
        void* held = nullptr;
        // The query adds a reference to each port that lasts until its miniport is dropped below,
        // so releasing the registration's reference cannot destroy the port first.
        subdevice.port->QueryInterface(IID_PortBase, &held);
        bases.push_back(static_cast<PortBase*>(held));
        subdevice.port->Release();
    }
    for (PortBase* base : bases) {
        IUnknown* unknown = base->Unknown();
        base->DropMiniport();
        unknown->Release();
    }
    mConnections.clear();
}

NTSTATUS PortClsDevice::Pnp(kernel::Irp* irp)
{
    const uint8_t minor = kernel::IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == kernel::IRP_MN_START_DEVICE) {
        return Start(irp);
    }
    if (minor == kernel::IRP_MN_SURPRISE_REMOVAL || minor == kernel::IRP_MN_REMOVE_DEVICE) {
        TellRemovalListeners();
    }
    if (minor == kernel::IRP_MN_SURPRISE_REMOVAL) {
        uint32_t opened = 0;
        {
            std::lock_guard guard(gLock);
            // Only streams not yet held are added: with 3 live streams and 1 already held, opened
            // is 2 and mStreamsHeldOpen becomes 3.
            opened = mStreams - mStreamsHeldOpen;
            mStreamsHeldOpen = mStreams;
        }
        for (; opened > 0; --opened) {
            // Each hold counts as an open file on the physical device, keeping removal waiting
            // until StreamReleased closes them one by one.
            mDevice->GetKernel().GetPnp().FileOpened(mPhysical);
        }
    }
    if (minor == kernel::IRP_MN_REMOVE_DEVICE && LiveStreams() != 0) {
        kernel::VerifierFailure("Port Class's device is deleted while a stream of its subdevices is alive");
    }
    if (minor != kernel::IRP_MN_REMOVE_DEVICE) {
        kernel::IoSkipCurrentIrpStackLocation(irp);
        return kernel::IoCallDriver(mLower, irp);
    }
    // Subdevices are released before the removal goes down the stack, while the lower device is
    // still attached.
    ReleaseSubdevices();
    kernel::IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = kernel::IoCallDriver(mLower, irp);
    // Kept in a local because mDevice is gone once this object is deleted, and the device object
    // is deleted after it.
    kernel::DeviceObject* device = mDevice;
    {
        std::lock_guard guard(gLock);
        gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), this), gDevices.end());
    }
    kernel::IoDetachDevice(mLower);
    *SlotOf(device) = nullptr;
    // No member is touched after this line.
    delete this;
    kernel::IoDeleteDevice(device);
    return status;
}

} // namespace portcls
