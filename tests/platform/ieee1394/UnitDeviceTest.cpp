/*
 * Tests the IEEE 1394 bus driver's unit device on a simulated bus and kernel. PnpMachine attaches
 * one unit, has the bus driver create its device object, loads a pass-through function driver and
 * registers it for the unit hardware id. Reporting the unit device as a root device makes PnP call
 * AddDevice, which stacks a Functional device on the unit device. PassDown forwards every request
 * unchanged and, on removal, detaches and deletes its own device once the lower one has finished.
 * gAddedOn is reset by a test before reporting and read afterwards; SendToUnitDevice sends one
 * request straight to the unit device rather than the top of its stack.
 */
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/SystemRequest.h"
#include "tests/platform/ieee1394/BusMachine.h"

#include <gtest/gtest.h>

using namespace kernel;
using ieee1394::UnitIdentifiers;

namespace {

// A function driver that passes everything to the unit's device.
struct Functional {
    // Device this function device is attached on, as returned by IoAttachDeviceToDeviceStack;
    // PassDown sends every request here.
    DeviceObject* lower;
};
DeviceObject* gAddedOn = nullptr;

NTSTATUS PassDown(DeviceObject* device, Irp* irp)
{
    auto* self = static_cast<Functional*>(device->DeviceExtension);
    DeviceObject* lower = self->lower;
    // Read before passing the request down, since once IoCallDriver returns the request may
    // already be completed and its locations no longer this driver's to read.
    const bool removing = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_PNP &&
                          IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
    // Skipping hands the lower device this same location, so no completion routine runs for the
    // function device.
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    // Detaching and deleting only after the unit device has handled the remove keeps the stack
    // whole while removal travels down; the first test then sees nothing attached to the unit
    // device.
    if (removing) {
        IoDetachDevice(lower);
        IoDeleteDevice(device);
    }
    return status;
}

NTSTATUS AddDevice(DriverObject* driver, DeviceObject* physicalDevice)
{
    gAddedOn = physicalDevice;
    DeviceObject* device = nullptr;
    // The extension is sized for Functional so the cast below has room to store the lower pointer.
    IoCreateDevice(driver, sizeof(Functional), u"", FILE_DEVICE_UNKNOWN, 0, false, &device);
    static_cast<Functional*>(device->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(device, physicalDevice);
    // Clearing the initializing flag lets requests reach the new device once AddDevice returns.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS FunctionalEntry(DriverObject* driver, const std::u16string&)
{
    // Every major function goes to PassDown, so the function driver handles nothing on its own.
    for (auto& entry : driver->MajorFunction) {
        entry = PassDown;
    }
    driver->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

struct PnpMachine {
    sim::VirtualClock clock;
    sim::Bus bus{clock};
    // The identity's 64-bit value reappears as the last part of the instance path checked in the
    // first test.
    sim::Unit unit{sim::MainUnitIdentity(0x0001F20012345678ull)};
    Kernel kernelInstance{clock};
    ieee1394::BusDriver busDriver{kernelInstance, bus};
    DeviceObject* unitDevice = nullptr;
    DriverObject* functional = nullptr;

    // The unit is on the bus before its device is created, and the driver is registered for the
    // hardware id before any test reports the device, because reporting is when PnP looks for a
    // driver.
    PnpMachine()
    {
        bus.Attach(&unit);
        unitDevice = busDriver.CreateUnitDevice(&unit);
        functional = kernelInstance.GetIo().LoadDriver(u"vexa", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa",
                                                       FunctionalEntry);
        kernelInstance.GetPnp().RegisterDriver(ieee1394::kUnitHardwareId, functional);
    }
    ~PnpMachine() { kernelInstance.GetIo().UnloadDriver(functional); }

    // fill, when given, writes the next stack location, which the unit device reads as its current
    // one; the returned block holds the request's final status and information.
    IO_STATUS_BLOCK SendToUnitDevice(uint8_t major, uint8_t minor, void (*fill)(IO_STACK_LOCATION*) = nullptr)
    {
        Irp* irp = AllocateSystemRequest(unitDevice, major, minor);
        if (fill != nullptr) {
            fill(IoGetNextIrpStackLocation(irp));
        }
        return SendSystemRequest(unitDevice, irp);
    }
};

} // namespace

TEST(UnitDevice, PlugAndPlayFindsTheFunctionDriverByTheUnitsHardwareId)
{
    PnpMachine m;
    // Reset because gAddedOn is a global that an earlier test may have set.
    gAddedOn = nullptr;
    ASSERT_EQ(m.kernelInstance.GetPnp().ReportRootDevice(m.unitDevice), STATUS_SUCCESS);
    EXPECT_EQ(gAddedOn, m.unitDevice);
    // Finding the driver by hardware id leads PnP to add and then start the device.
    EXPECT_EQ(m.kernelInstance.GetPnp().StateOf(m.unitDevice), PnpState::Started);
    EXPECT_EQ(m.kernelInstance.GetPnp().InstancePathOf(m.unitDevice), u"1394\\Quorel&Vexa\\0001F20012345678");
    const DEVICE_CAPABILITIES capabilities = m.kernelInstance.GetPnp().CapabilitiesOf(m.unitDevice);
    EXPECT_EQ(capabilities.Removable, 1u);
    EXPECT_EQ(capabilities.Address, 1u); // its node number
    // Expected device state per system power state, indexed from unspecified up to the maximum:
    // unspecified stays unspecified, working maps to D0, and each sleeping, hibernate and shutdown
    // state maps to D3.
    const DEVICE_POWER_STATE table[] = {PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD3, PowerDeviceD3,
                                        PowerDeviceD3,          PowerDeviceD3, PowerDeviceD3};
    for (uint32_t state = 0; state < PowerSystemMaximum; ++state) {
        EXPECT_EQ(capabilities.DeviceState[state], table[state]) << state;
    }

    // Power is set through PnP and then read back from the bus driver's own record of the unit.
    EXPECT_EQ(m.kernelInstance.GetPnp().SetDevicePower(m.unitDevice, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(m.busDriver.UnitDeviceOf(m.unitDevice)->PowerState(), PowerDeviceD3);
    EXPECT_EQ(m.kernelInstance.GetPnp().Stop(m.unitDevice), STATUS_SUCCESS);
    EXPECT_EQ(m.kernelInstance.GetPnp().Start(m.unitDevice), STATUS_SUCCESS);
    EXPECT_EQ(m.kernelInstance.GetPnp().Remove(m.unitDevice), STATUS_SUCCESS);
    // PassDown detached the function device during removal, so nothing is left attached.
    EXPECT_EQ(m.unitDevice->AttachedDevice, nullptr);
}

TEST(UnitDevice, IdentifiersCanBeGivenPerUnit)
{
    PnpMachine m;
    sim::Unit brio(sim::ExpansionUnitIdentity(0x0001F200000000B1ull));
    m.bus.Attach(&brio);
    // Identifiers given here replace the unit's defaults; no driver is registered for this
    // hardware id, so the device is reported but left without one.
    DeviceObject* device = m.busDriver.CreateUnitDevice(&brio, UnitIdentifiers{u"1394\\Quorel&Brio", {u"1394\\Quorel&Brio"}, u"B1"});
    ASSERT_EQ(m.kernelInstance.GetPnp().ReportRootDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(m.kernelInstance.GetPnp().StateOf(device), PnpState::NoDriver);
    EXPECT_EQ(m.kernelInstance.GetPnp().HardwareIdsOf(device), std::vector<std::u16string>{u"1394\\Quorel&Brio"});
    // Detached before brio leaves scope so the bus holds no pointer to a destroyed unit.
    m.bus.Detach(&brio);
}

TEST(UnitDevice, CreateCloseTargetRelationAndWhatItDoesNotHandle)
{
    PnpMachine m;
    struct Row {
        uint8_t major, minor;
        NTSTATUS status;
    };
    // Requests the unit device completes on its own, each with the status it answers.
    const Row rows[] = {
        {IRP_MJ_CREATE, 0, STATUS_SUCCESS},
        {IRP_MJ_CLEANUP, 0, STATUS_SUCCESS},
        {IRP_MJ_CLOSE, 0, STATUS_SUCCESS},
        {IRP_MJ_DEVICE_CONTROL, 0, STATUS_INVALID_DEVICE_REQUEST},
        {IRP_MJ_PNP, IRP_MN_QUERY_RESOURCES, STATUS_NOT_SUPPORTED}, // left as it came
        {IRP_MJ_POWER, IRP_MN_WAIT_WAKE, STATUS_NOT_SUPPORTED},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(m.SendToUnitDevice(row.major, row.minor).Status, row.status) << int(row.major) << "/" << int(row.minor);
    }
    // An internal control code other than the 1394 class code is refused as an invalid request.
    const IO_STATUS_BLOCK other = m.SendToUnitDevice(IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, [](IO_STACK_LOCATION* l) {
        l->Parameters.DeviceIoControl.IoControlCode = 0x220003;
    });
    EXPECT_EQ(other.Status, STATUS_INVALID_DEVICE_REQUEST);
    // The 1394 class code passes the code check but fails as an invalid parameter when only the
    // code is filled in.
    const IO_STATUS_BLOCK noBlock = m.SendToUnitDevice(IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, [](IO_STACK_LOCATION* l) {
        l->Parameters.DeviceIoControl.IoControlCode = ieee1394::IOCTL_1394_CLASS;
    });
    EXPECT_EQ(noBlock.Status, STATUS_INVALID_PARAMETER);

    const IO_STATUS_BLOCK target = m.SendToUnitDevice(IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, [](IO_STACK_LOCATION* l) {
        l->Parameters.QueryDeviceRelations.Type = TargetDeviceRelation;
    });
    ASSERT_EQ(target.Status, STATUS_SUCCESS);
    // For a target relation, Information carries a pool-allocated DEVICE_RELATIONS with a
    // referenced pointer to the unit device; the caller drops that reference and frees the list,
    // as the next steps do.
    auto* relations = reinterpret_cast<DEVICE_RELATIONS*>(target.Information);
    ASSERT_EQ(relations->Count, 1u);
    EXPECT_EQ(relations->Objects()[0], m.unitDevice);
    ObDereferenceObject(relations->Objects()[0]);
    m.kernelInstance.GetPool().Free(relations);
    // Bus relations come back with no list at all, not an empty one.
    const IO_STATUS_BLOCK bus = m.SendToUnitDevice(IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, [](IO_STACK_LOCATION* l) {
        l->Parameters.QueryDeviceRelations.Type = BusRelations;
    });
    EXPECT_EQ(bus.Information, 0u); // a unit has no children
}
