#pragma once
// Port Class's functional device on an adapter's physical device: the start
// callback, the subdevices registered in order (each a port published as a
// KSCATEGORY_AUDIO interface of the physical device whose link ends in its
// name), the physical connections between them, and the Plug and Play
// requests Port Class handles for the adapter.

#include "platform/portcls/PortCls.h"

#include <functional>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
} // namespace kernel

namespace portcls {

class PortBase;

struct Subdevice {
    std::u16string name;
    IUnknown* port;
    PortBase* base;
    std::u16string link;
};

struct PhysicalConnection {
    std::u16string from;
    uint32_t fromPin;
    std::u16string to;
    uint32_t toPin;
};

class PortClsDevice {
public:
    // Port Class's state behind its device (null for any other device).
    static PortClsDevice* Of(kernel::DeviceObject* device);
    // Port Class's device on `physical`, or null.
    static PortClsDevice* OnPhysical(kernel::DeviceObject* physical);
    // Each told at surprise removal and at removal (before the subdevices
    // go), with Port Class's device: the audio stack closes its pins there.
    using RemovalListener = std::function<void(kernel::DeviceObject* device)>;
    static uint64_t AddRemovalListener(RemovalListener listener);
    static void RemoveRemovalListener(uint64_t id);
    // A pin's stream object on one of the device's subdevices came or went
    // (kernel streaming's file object on the device). Streams still alive
    // after the surprise-removal listeners hold the device as open handles
    // do, so that its removal comes after the last of them.
    static void StreamOpened(kernel::DeviceObject* device);
    static void StreamReleased(kernel::DeviceObject* device);
    uint32_t LiveStreams() const;

    kernel::DeviceObject* Device() const { return mDevice; }
    kernel::DeviceObject* Physical() const { return mPhysical; }
    const std::vector<Subdevice>& Subdevices() const { return mSubdevices; }
    const std::vector<PhysicalConnection>& Connections() const { return mConnections; }
    const Subdevice* Find(const std::u16string& name) const;
    const Subdevice* Find(const PortBase* port) const;
    bool Started() const { return mStarted; }

private:
    friend NTSTATUS PcAddAdapterDevice(kernel::DriverObject*, kernel::DeviceObject*, PCPFNSTARTDEVICE, uint32_t, uint32_t);
    friend NTSTATUS PcRegisterSubdevice(kernel::DeviceObject*, const std::u16string&, IUnknown*);
    friend NTSTATUS PcRegisterPhysicalConnection(kernel::DeviceObject*, IUnknown*, uint32_t, IUnknown*, uint32_t);
    friend NTSTATUS PcDispatch(kernel::DeviceObject*, kernel::Irp*);

    PortClsDevice(kernel::DeviceObject* device, kernel::DeviceObject* physical, kernel::DeviceObject* lower, PCPFNSTARTDEVICE start,
                  uint32_t maxObjects);
    NTSTATUS Pnp(kernel::Irp* irp);
    NTSTATUS Start(kernel::Irp* irp);
    void ReleaseSubdevices();
    void TellRemovalListeners();

    kernel::DeviceObject* const mDevice;
    kernel::DeviceObject* const mPhysical;
    kernel::DeviceObject* const mLower;
    const PCPFNSTARTDEVICE mStart;
    const uint32_t mMaxObjects;
    bool mStarted = false;
    uint32_t mStreams = 0;
    uint32_t mStreamsHeldOpen = 0;
    std::vector<Subdevice> mSubdevices;
    std::vector<PhysicalConnection> mConnections;
};

// The dispatch routine PcInitializeAdapterDriver installs.
NTSTATUS PcDispatch(kernel::DeviceObject* device, kernel::Irp* irp);

} // namespace portcls
