#pragma once
// The machine's IEEE 1394 bus driver: the host controller's node on the
// simulated bus, and the executor that carries out the drivers' request
// blocks there. Each unit on the bus gets a device object of this driver (its
// physical device object, UnitDevice.h) that the unit's functional device
// attaches to; request blocks sent to it reach Execute.
//
// What drivers may rely on:
// - Every final status other than STATUS_SUCCESS is a failure (BusStatus.h):
//   STATUS_DEVICE_GONE (0xC0120090) when the unit does not answer,
//   STATUS_STALE_GENERATION when a transaction names an ended generation.
// - Asynchronous transactions complete as the bus's response delivery says
//   (inline: within the call; queued, scheduled, from a worker, or never);
//   anything that completes later does so once, at DISPATCH_LEVEL. A pending
//   request can be cancelled and then completes once with STATUS_CANCELLED.
// - Bus-reset routines: BusResetNotifications.h. Isochronous lists:
//   IsochResources.h. Address ranges: AddressRanges.h.

#include "platform/ieee1394/AddressRanges.h"
#include "platform/ieee1394/BusResetNotifications.h"
#include "platform/ieee1394/BusStatus.h"
#include "platform/ieee1394/IsochResources.h"
#include "platform/ieee1394/PendingRequest.h"
#include "platform/ieee1394/RequestBlock.h"
#include "platform/ieee1394/UnitDevice.h"
#include "sim/Bus.h"
#include "sim/FaultPlan.h"
#include "sim/HostNode.h"

#include <map>
#include <memory>
#include <mutex>

namespace kernel {
class DriverObject;
class Kernel;
} // namespace kernel

namespace ieee1394 {

// Where a request block comes from.
struct RequestOrigin {
    const sim::BusNode* unit;     // the unit of the device it was sent to
    kernel::DriverObject* driver; // the driver whose routines it names
};

class BusDriver {
public:
    static constexpr uint64_t kDefaultHostGuid = 0x0001'F2A0'0000'0001;
    // The host's capabilities that GetLocalHostInfo reports.
    static constexpr uint32_t kHostCapabilities = 0x1;

    // Loads the bus driver into the kernel and puts the host on the bus.
    BusDriver(kernel::Kernel& kernel, sim::Bus& bus, uint64_t hostGuid = kDefaultHostGuid);
    // Deletes the unit devices left and unloads (the kernel's unload checks run).
    ~BusDriver();
    BusDriver(const BusDriver&) = delete;
    BusDriver& operator=(const BusDriver&) = delete;

    kernel::Kernel& GetKernel() const { return mKernel; }
    sim::Bus& GetBus() const { return mBus; }
    sim::HostNode& Host() { return mHost; }
    // Failures a test arms per request number: Fail ends the request with
    // STATUS_BUS_REQUEST_FAILED and changes nothing; Lose leaves it pending
    // until it is cancelled.
    sim::FaultPlan<IrbFunction>& Faults() { return mFaults; }
    BusResetNotifications& ResetNotifications() { return mResetNotifications; }
    IsochResources& Isoch() { return mIsoch; }
    AddressRanges& Ranges() { return mRanges; }

    // Carries out one request block. A final status means the request ended
    // within the call and `request` is left alone; STATUS_PENDING means
    // `request` ends later, exactly once (at DISPATCH_LEVEL), unless it is
    // cancelled first.
    NTSTATUS Execute(const RequestOrigin& origin, Irb& irb, const std::shared_ptr<PendingRequest>& request);

    // The bus driver's own driver object (it owns the unit devices).
    kernel::DriverObject* Driver() const { return mDriver; }
    // A device object for the unit (its physical device object), ready to be
    // reported to Plug and Play and for a functional device to attach to.
    // nullptr when it cannot be made.
    kernel::DeviceObject* CreateUnitDevice(const sim::BusNode* unit);
    kernel::DeviceObject* CreateUnitDevice(const sim::BusNode* unit, UnitIdentifiers identifiers);
    // Nothing may be attached to it any more.
    void DeleteUnitDevice(kernel::DeviceObject* device);
    // The unit behind one of this driver's unit devices; nullptr for any
    // other device.
    const sim::BusNode* UnitOf(kernel::DeviceObject* device) const;
    UnitDevice* UnitDeviceOf(kernel::DeviceObject* device) const;

private:
    NTSTATUS ExecuteNow(const RequestOrigin& origin, Irb& irb, const std::shared_ptr<PendingRequest>& request);
    NTSTATUS GetNodeAddress(const RequestOrigin& origin, GetNodeAddressRequest& request);
    NTSTATUS GetSpeedBetweenDevices(GetSpeedBetweenDevicesRequest& request);
    NTSTATUS GetLocalHostInfo(const GetLocalHostInfoRequest& request);
    NTSTATUS BusResetNotification(const RequestOrigin& origin, const BusResetNotificationRequest& request);

    kernel::Kernel& mKernel;
    sim::Bus& mBus;
    sim::HostNode mHost;
    sim::FaultPlan<IrbFunction> mFaults;
    BusResetNotifications mResetNotifications;
    IsochResources mIsoch;
    AddressRanges mRanges;
    kernel::DriverObject* mDriver = nullptr;
    mutable std::mutex mUnitsLock;
    std::map<kernel::DeviceObject*, std::unique_ptr<UnitDevice>> mUnits;
};

} // namespace ieee1394
