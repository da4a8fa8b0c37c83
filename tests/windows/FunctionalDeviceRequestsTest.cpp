// The requests the functional device serves besides Plug and Play: create,
// close and internal device control passed down unchanged, device control to
// the command entry, power and the device power state, and what the
// direct-call client is given and told.
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/DirectCallWithdrawal.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/SystemRequest.h"
#include "platform/kernel/Wait.h"
#include "protocol/DeviceCommands.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using wintest::DriverMachine;

using wintest::kMainGuid;

// A test driver's device between the unit's device and the functional
// device: it notes each request as it arrives and passes it on.
struct Noted {
    // One noted request. code and argument are read from the parameter union for every request, so
    // they mean something only for device-control requests.
    uint8_t major;
    uint8_t minor;
    kernel::FileObject* file;
    uint32_t code;
    void* argument;
};
// Extension of the recorder device. lower is the device it attached over; noted is the list it
// appends to.
struct Recorder {
    kernel::DeviceObject* lower;
    std::vector<Noted>* noted;
};
// Shared list the recorder appends to; it is global because Record receives only the device and
// the request.
std::vector<Noted> gNoted;

// Dispatch for every major function of the recorder driver. It notes the request from its current
// stack location, then skips that location so the lower driver sees the same parameters, and
// forwards the request.
kernel::NTSTATUS Record(kernel::DeviceObject* device, kernel::Irp* irp)
{
    auto* self = static_cast<Recorder*>(device->DeviceExtension);
    const kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    self->noted->push_back({location->MajorFunction, location->MinorFunction, location->FileObject,
                            location->Parameters.DeviceIoControl.IoControlCode, location->Parameters.Others.Argument1});
    kernel::IoSkipCurrentIrpStackLocation(irp);
    return kernel::IoCallDriver(self->lower, irp);
}

// Routing every major function to Record means the recorder handles no request itself; it only
// notes each one and passes it down.
kernel::NTSTATUS RecorderEntry(kernel::DriverObject* driver, const std::u16string&)
{
    for (auto& entry : driver->MajorFunction) {
        entry = Record;
    }
    return kernel::STATUS_SUCCESS;
}

TEST(FunctionalDeviceRequests, CreateCloseAndInternalDeviceControlReachTheLowerDeviceUnchanged)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    machine::Machine& m = dm.mMachine;
    // The stack is built by hand rather than with PlugUnit so the recorder can sit between the
    // unit's device and the functional device. The unit joins the bus, the bus driver makes its
    // physical device, and the recorder attaches over it.
    m.Bus().Attach(&unit);
    unit.ConnectBus(&m.Bus());
    kernel::DeviceObject* physical = m.BusDriver().CreateUnitDevice(&unit);
    kernel::DriverObject* recorderDriver =
        m.Kernel().GetIo().LoadDriver(u"recorder", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\recorder", RecorderEntry);
    kernel::DeviceObject* recorder = nullptr;
    kernel::IoCreateDevice(recorderDriver, sizeof(Recorder), u"", kernel::FILE_DEVICE_UNKNOWN, 0, false, &recorder);
    *static_cast<Recorder*>(recorder->DeviceExtension) = {kernel::IoAttachDeviceToDeviceStack(recorder, physical), &gNoted};
    // Clears the initializing flag that IoCreateDevice leaves set, so the stack built above the
    // recorder can be used.
    recorder->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    // Reporting the physical device starts Plug and Play on it. That adds the functional device
    // above the recorder and starts it.
    ASSERT_EQ(m.Kernel().GetPnp().ReportRootDevice(physical), kernel::STATUS_SUCCESS);
    ASSERT_EQ(m.Kernel().GetPnp().StateOf(physical), kernel::PnpState::Started);
    kernel::DeviceObject* top = recorder->AttachedDevice;
    ASSERT_NE(top, nullptr);
    // The functional device's extension holds a PnpDevice pointer, and the cast checks that it is
    // a VexaDevice.
    auto* device = dynamic_cast<windows::VexaDevice*>(*static_cast<windows::PnpDevice**>(top->DeviceExtension));
    ASSERT_NE(device, nullptr);

    // Drops what was noted during the start, so the indices below count only this test's requests.
    gNoted.clear();
    kernel::Process* process = m.Kernel().GetProcesses().Create();
    kernel::HANDLE handle = 0;
    // Opening the interface sends exactly one create; its file object is kept to match against the
    // close.
    ASSERT_EQ(process->OpenDevice(device->DeviceInterfaceLink(), &handle), kernel::STATUS_SUCCESS);
    ASSERT_EQ(gNoted.size(), 1u);
    EXPECT_EQ(gNoted[0].major, kernel::IRP_MJ_CREATE);
    kernel::FileObject* file = gNoted[0].file;
    ASSERT_NE(file, nullptr);

    // An internal device-control request carrying an IRB for the generation count. The IRB goes in
    // Argument1 of the next stack location, and the wait covers a pending completion.
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::GetGenerationCount;
    kernel::Event done(m.Kernel(), kernel::NotificationEvent, false);
    kernel::IO_STATUS_BLOCK status{};
    kernel::Irp* irp = kernel::IoBuildDeviceIoControlRequest(ieee1394::IOCTL_1394_CLASS, top, nullptr, 0, nullptr, 0, true, &done, &status);
    kernel::IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &irb;
    if (kernel::IoCallDriver(top, irp) == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
    }
    EXPECT_EQ(status.Status, kernel::STATUS_SUCCESS);
    // The answer came from below the recorder, so the IRB passed through both the functional
    // device and the recorder unchanged.
    EXPECT_EQ(irb.u.GetGenerationCount.GenerationCount, m.Bus().Generation());
    ASSERT_EQ(gNoted.size(), 2u);
    EXPECT_EQ(gNoted[1].major, kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(gNoted[1].code, ieee1394::IOCTL_1394_CLASS);
    EXPECT_EQ(gNoted[1].argument, &irb);

    // Cleanup ends at the functional device; close goes on with its file.
    EXPECT_EQ(process->CloseHandle(handle), kernel::STATUS_SUCCESS);
    ASSERT_EQ(gNoted.size(), 3u);
    EXPECT_EQ(gNoted[2].major, kernel::IRP_MJ_CLOSE);
    EXPECT_EQ(gNoted[2].file, file);
    m.Kernel().GetProcesses().End(process);

    // The recorder goes once the functional device above it has.
    ASSERT_EQ(m.Kernel().GetPnp().Remove(physical), kernel::STATUS_SUCCESS);
    EXPECT_EQ(recorder->AttachedDevice, nullptr);
    kernel::IoDetachDevice(physical);
    kernel::IoDeleteDevice(recorder);
    m.BusDriver().DeleteUnitDevice(physical);
    m.Kernel().GetIo().UnloadDriver(recorderDriver);
    unit.ConnectBus(nullptr);
    m.Bus().Detach(&unit);
}

TEST(FunctionalDeviceRequests, DeviceControlReachesTheCommandEntryInTheCallersProcess)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    kernel::Process* process = dm.mMachine.Kernel().GetProcesses().Create();
    kernel::HANDLE handle = 0;
    ASSERT_EQ(process->OpenDevice(device->DeviceInterfaceLink(), &handle), kernel::STATUS_SUCCESS);
    // The output buffer holds one settings block. returned must equal its size, and the bytes must
    // match the device's stored settings.
    protocol::SettingsBlock settings{};
    uint32_t returned = 0;
    EXPECT_EQ(process->DeviceControl(handle, protocol::CommandCode(protocol::CmdReadSettings), nullptr, 0, &settings,
                                     sizeof settings, &returned),
              kernel::STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof settings);
    EXPECT_EQ(std::memcmp(&settings, &device->StoredSettings(), sizeof settings), 0);
    EXPECT_EQ(process->CloseHandle(handle), kernel::STATUS_SUCCESS);
    dm.mMachine.Kernel().GetProcesses().End(process);
}

TEST(FunctionalDeviceRequests, TheDevicePowerStateIsTheMorePoweredOfTheUnitsMappingAndTheChildren)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->PowerState(), kernel::PowerDeviceD0);

    using kernel::PowerDeviceD0, kernel::PowerDeviceD2, kernel::PowerDeviceD3, kernel::PowerDeviceUnspecified;
    // Each row maps a system power state to the expected device state, first with no children and
    // then with a child in D2.
    struct Row {
        kernel::SYSTEM_POWER_STATE system;
        kernel::DEVICE_POWER_STATE alone;    // no children: the unit's mapping
        kernel::DEVICE_POWER_STATE withChild; // a child in D2
    };
    // With a child in D2, every sleep state yields D2 rather than the mapping's D3, because D2 is
    // the more powered. Working stays D0 and Unspecified stays Unspecified.
    const Row rows[] = {
        {kernel::PowerSystemUnspecified, PowerDeviceUnspecified, PowerDeviceUnspecified},
        {kernel::PowerSystemWorking, PowerDeviceD0, PowerDeviceD0},
        {kernel::PowerSystemSleeping1, PowerDeviceD3, PowerDeviceD2},
        {kernel::PowerSystemSleeping3, PowerDeviceD3, PowerDeviceD2},
        {kernel::PowerSystemHibernate, PowerDeviceD3, PowerDeviceD2},
        {kernel::PowerSystemShutdown, PowerDeviceD3, PowerDeviceD2},
    };
    // The audio child, put to sleep through its own stack, never decides.
    ASSERT_NE(device->AudioChild(), nullptr);
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().SetDevicePower(device->AudioChild(), PowerDeviceD3), kernel::STATUS_SUCCESS);
    for (const Row& row : rows) {
        EXPECT_EQ(device->DevicePowerStateFor(row.system), row.alone) << row.system;
    }
    // The list only compares its children's states; no request sees this one.
    auto* child = reinterpret_cast<kernel::DeviceObject*>(0x1000);
    // The child is added and given D2 directly through the list.
    device->Children().Add(child);
    device->Children().SetPowerState(child, PowerDeviceD2);
    for (const Row& row : rows) {
        EXPECT_EQ(device->DevicePowerStateFor(row.system), row.withChild) << row.system;
    }
    // The child is removed before the capability query, so it exists only for the table above.
    device->Children().Remove(child);

    // A capabilities query through the stack comes back surprise-removal-OK.
    kernel::DEVICE_CAPABILITIES capabilities{};
    // Size and Version are filled in as the capabilities structure requires before a query.
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    // The query goes to the top of the stack above the physical device, so it passes through the
    // functional device.
    kernel::Irp* query = kernel::AllocateSystemRequest(physical->AttachedDevice, kernel::IRP_MJ_PNP, kernel::IRP_MN_QUERY_CAPABILITIES);
    kernel::IoGetNextIrpStackLocation(query)->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    EXPECT_EQ(kernel::SendSystemRequest(physical->AttachedDevice, query).Status, kernel::STATUS_SUCCESS);
    EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u);
    EXPECT_EQ(capabilities.Removable, 1u);

    // Set-power requests are recorded and passed down.
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().SetDevicePower(physical, PowerDeviceD3), kernel::STATUS_SUCCESS);
    EXPECT_EQ(device->PowerState(), PowerDeviceD3);
    EXPECT_EQ(dm.mMachine.BusDriver().UnitDeviceOf(physical)->PowerState(), PowerDeviceD3);
    // A Working system power request brings the functional device back to D0, matching the Working
    // row of the table.
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().SetSystemPower(physical, kernel::PowerSystemWorking), kernel::STATUS_SUCCESS);
    EXPECT_EQ(device->PowerState(), PowerDeviceD0);
}

TEST(FunctionalDeviceRequests, TheDirectCallClientIsHandedTheFileNameTheInterfaceAndTheVersion)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    protocol::DirectCallInfo record;
    // Filling the record with 0xEE shows which bytes the call writes.
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_EQ(windows::VexaDevice::GetDirectCallInterface(nullptr, &record), 0u);
    // The name fills indices 0 to 7, and its terminator sits at index 8.
    EXPECT_STREQ(record.mFileName, "vexa.sys");
    EXPECT_EQ(record.mFileName[9], char(0xEE)); // nothing past the name's end
    EXPECT_EQ(record.mInterface, 0u);           // no device at that address
    EXPECT_EQ(record.mVersion, 1u);
    // A null record makes the call return 99 instead of 0.
    EXPECT_EQ(windows::VexaDevice::GetDirectCallInterface(nullptr, nullptr), 99u);
}

TEST(FunctionalDeviceRequests, WithdrawingTheDirectCallInterfaceZeroesAllFourValues)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    kernel::Kernel& k = dm.mMachine.Kernel();
    // A GUID made for this test only; the interface is registered on the physical device and
    // enabled.
    constexpr kernel::GUID kDirectCall = {0x5A5A5A5A, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
    std::u16string link;
    ASSERT_EQ(kernel::IoRegisterDeviceInterface(physical, &kDirectCall, nullptr, &link), kernel::STATUS_SUCCESS);
    ASSERT_EQ(kernel::IoSetDeviceInterfaceState(k, link, true), kernel::STATUS_SUCCESS);
    // The four values the withdrawal must zero.
    const char16_t* names[] = {u"GetInterfaceCallback", u"DeviceExtension", u"GetInterfaceCallback64", u"DeviceExtension64"};
    kernel::HANDLE key = 0;
    ASSERT_EQ(kernel::IoOpenDeviceInterfaceRegistryKey(k, link, kernel::KEY_ALL_ACCESS, &key), kernel::STATUS_SUCCESS);
    // A nonzero marker, so any zeroing is visible.
    const uint32_t published = 0xDEADBEEF;
    for (const char16_t* name : names) {
        kernel::ZwSetValueKey(k, key, name, 0, kernel::REG_DWORD, &published, sizeof published);
    }
    kernel::ZwClose(k, key);

    // Withdrawal disables the interface and overwrites each value with four zero bytes; the values
    // themselves stay present.
    EXPECT_EQ(windows::WithdrawDirectCallLink(k, link), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(k.GetDeviceInterfaces().Enabled(kDirectCall, physical).empty());
    for (const char16_t* name : names) {
        const auto value = k.GetRegistry().Read(k.GetDeviceInterfaces().KeyPath(link), name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->data, std::vector<uint8_t>(4, 0));
    }
}

} // namespace
