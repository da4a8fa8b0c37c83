#pragma once
// The device object the bus driver makes for a unit on the bus: the unit's
// physical device object, below the unit's functional device. It answers as
// a bus driver answers for its child:
// - internal device control IOCTL_1394_CLASS: the request block in
//   Parameters.Others.Argument1 is carried out (BusDriver::Execute); a request
//   that cannot end at once is marked pending, completes later at
//   DISPATCH_LEVEL, and can be cancelled (it then completes once, with
//   STATUS_CANCELLED);
// - create, cleanup and close succeed;
// - Plug and Play: start, stop, the queries and cancellations of stop and
//   remove, surprise removal and remove succeed (the device stays while the
//   unit is on the bus); capabilities with the device-state table; target
//   device relations name the device itself; the device id, hardware ids and
//   instance id (UnitIdentifiers); everything else keeps the status it came
//   with;
// - power: set and query succeed (the device state is recorded), the rest
//   is not supported.

#include "platform/ieee1394/PendingRequest.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Irp.h"
#include "sim/Bus.h"

#include <map>
#include <memory>
#include <mutex>

#include <string>
#include <vector>

namespace ieee1394 {

class BusDriver;

// What the unit's device tells Plug and Play about itself; the hardware ids
// are what a function driver registers for.
struct UnitIdentifiers {
    std::u16string deviceId;
    std::vector<std::u16string> hardwareIds;
    std::u16string instanceId;
};
inline constexpr const char16_t* kUnitHardwareId = u"1394\\Quorel&Vexa";
// kUnitHardwareId as device id and only hardware id; the unit's GUID in 16
// hexadecimal digits as instance id.
UnitIdentifiers DefaultUnitIdentifiers(const sim::BusNode& unit);

class UnitDevice {
public:
    UnitDevice(BusDriver& bus, const sim::BusNode* unit, kernel::DeviceObject* device, UnitIdentifiers identifiers)
        : mBus(bus), mUnit(unit), mDevice(device), mIdentifiers(std::move(identifiers))
    {
    }
    UnitDevice(const UnitDevice&) = delete;
    UnitDevice& operator=(const UnitDevice&) = delete;

    const sim::BusNode* Unit() const { return mUnit; }
    kernel::DeviceObject* Device() const { return mDevice; }
    kernel::DEVICE_POWER_STATE PowerState() const { return mPowerState; }
    size_t PendingCount() const;

    kernel::NTSTATUS Dispatch(kernel::Irp* irp);
    // Ends every request still pending with STATUS_CANCELLED (the device is
    // about to be deleted).
    void CancelAll();

private:
    kernel::NTSTATUS SendRequestBlock(kernel::Irp* irp);
    kernel::NTSTATUS Pnp(kernel::Irp* irp);
    kernel::NTSTATUS Power(kernel::Irp* irp);
    kernel::NTSTATUS QueryCapabilities(kernel::Irp* irp);
    kernel::NTSTATUS QueryTargetRelation(kernel::Irp* irp);
    kernel::NTSTATUS QueryId(kernel::Irp* irp);
    void Finish(kernel::Irp* irp, kernel::NTSTATUS status);
    static void Cancel(kernel::DeviceObject* device, kernel::Irp* irp);

    BusDriver& mBus;
    const sim::BusNode* const mUnit;
    kernel::DeviceObject* const mDevice;
    const UnitIdentifiers mIdentifiers;
    kernel::DEVICE_POWER_STATE mPowerState = kernel::PowerDeviceD0;
    mutable std::mutex mLock;
    std::map<kernel::Irp*, std::shared_ptr<PendingRequest>> mPending;
};

// The bus driver's dispatch for its unit devices (every major function).
kernel::NTSTATUS DispatchUnitDevice(kernel::DeviceObject* device, kernel::Irp* irp);

} // namespace ieee1394
