// The machine's own checks, with a small function driver that passes every
// request down: loading and binding by hardware id, plugging and unplugging
// units the way Plug and Play does it, the pool balance at unload, and the
// registry kept across a restart.
#include "platform/machine/Machine.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/Registry.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kernel;

// The balance check in the first test looks this tag up by the same four-character string.
constexpr PoolTag kTestTag = PoolTagOf("Tst ");
// AddDevice registers this interface for each unit, and LinkOf and the re-plug test find the links
// by it.
constexpr GUID kTestInterface = {0x1B2C3D4E, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr const char16_t* kService = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\passdown";

// Lives in the device extension through placement new. lower is the device it attached over, block
// is a 64-byte tagged pool allocation, and link is the interface's symbolic link.
struct Functional {
    DeviceObject* lower;
    void* block;
    std::u16string link;
};

// Every major function lands here. Start enables the interface. Remove frees the tagged block
// before passing down, then destroys the extension, detaches and deletes the device once the lower
// driver has returned.
NTSTATUS PassDown(DeviceObject* device, Irp* irp)
{
    auto* self = static_cast<Functional*>(device->DeviceExtension);
    const IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
    const bool pnp = location->MajorFunction == IRP_MJ_PNP;
    if (pnp && location->MinorFunction == IRP_MN_START_DEVICE) {
        IoSetDeviceInterfaceState(device->GetKernel(), self->link, true);
    }
    const bool removing = pnp && location->MinorFunction == IRP_MN_REMOVE_DEVICE;
    // Copied out because self lives in the device extension and is destroyed before IoDetachDevice
    // needs the lower device.
    DeviceObject* lower = self->lower;
    if (removing) {
        ExFreePoolWithTag(device->GetKernel(), self->block, kTestTag);
    }
    // Skipping hands the lower driver this same stack location, so the request passes down
    // unchanged.
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    if (removing) {
        self->~Functional();
        IoDetachDevice(lower);
        IoDeleteDevice(device);
    }
    return status;
}

NTSTATUS AddDevice(DriverObject* driver, DeviceObject* physicalDevice)
{
    DeviceObject* device = nullptr;
    IoCreateDevice(driver, sizeof(Functional), u"", FILE_DEVICE_UNKNOWN, 0, false, &device);
    auto* self = new (device->DeviceExtension) Functional{};
    self->lower = IoAttachDeviceToDeviceStack(device, physicalDevice);
    self->block = ExAllocatePoolWithTag(device->GetKernel(), PoolType::NonPaged, 64, kTestTag);
    IoRegisterDeviceInterface(physicalDevice, &kTestInterface, nullptr, &self->link);
    // Clearing the flag marks the device as ready to take requests once AddDevice is done.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS Entry(DriverObject* driver, const std::u16string&)
{
    // Every slot, PnP included, routes to PassDown.
    for (auto& entry : driver->MajorFunction) {
        entry = PassDown;
    }
    driver->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

// The driver binds to any unit reporting ieee1394::kUnitHardwareId.
machine::DriverSpec Spec() { return {u"passdown", kService, Entry, {ieee1394::kUnitHardwareId}}; }

// Returns the first enabled link of the unit's device, or an empty string when it has none.
std::u16string LinkOf(machine::Machine& m, const sim::Unit& unit)
{
    const auto links = m.Kernel().GetDeviceInterfaces().Enabled(kTestInterface, m.UnitDevice(unit));
    return links.empty() ? std::u16string() : links.front();
}

TEST(Machine, PlugsUnitsInAndUnloadsBalancedPerTag)
{
    kerneltest::VerifierCapture verifier;
    sim::Unit main(sim::MainUnitIdentity(0x0001F20000000001ull));
    sim::Unit brio(sim::ExpansionUnitIdentity(0x0001F20000000002ull));
    machine::Machine m;
    ASSERT_NE(m.LoadDriver(Spec()), nullptr);
    ASSERT_NE(m.PlugUnit(main), nullptr);
    ASSERT_NE(m.PlugUnit(brio), nullptr);
    EXPECT_EQ(m.StateOf(main), PnpState::Started);
    EXPECT_EQ(m.StateOf(brio), PnpState::Started);
    EXPECT_EQ(m.Bus().NodeCount(), 3u); // with the host

    EXPECT_EQ(m.StopUnit(main), STATUS_SUCCESS);
    EXPECT_EQ(m.StateOf(main), PnpState::Stopped);
    EXPECT_EQ(m.StartUnit(main), STATUS_SUCCESS);
    EXPECT_EQ(m.RemoveUnit(brio), STATUS_SUCCESS);
    EXPECT_EQ(m.UnitDevice(brio), nullptr);

    const std::vector<machine::DriverBalance> balances = m.Unload();
    ASSERT_EQ(balances.size(), 1u);
    EXPECT_TRUE(balances[0].Balanced());
    bool sawTestTag = false;
    for (const machine::TagBalance& tag : balances[0].tags) {
        if (tag.tag == "Tst ") {
            sawTestTag = true;
            // Each plugged unit ran AddDevice once, so there are two allocations. Stopping and
            // restarting main allocates nothing more, and "0 blocks held" shows that the remove
            // path freed both blocks.
            EXPECT_EQ(tag.allocations, 2u);
        }
    }
    EXPECT_TRUE(sawTestTag);
    EXPECT_NE(machine::FormatBalance(balances[0]).find("tag 'Tst ': 2 allocations, 0 blocks held"), std::string::npos);
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST(Machine, AnUnpluggedUnitIsRemovedOnceItsLastHandleCloses)
{
    kerneltest::VerifierCapture verifier;
    sim::Unit unit(sim::MainUnitIdentity(0x0001F20000000001ull));
    machine::Machine m;
    m.LoadDriver(Spec());
    DeviceObject* physical = m.PlugUnit(unit);
    Process* process = m.Kernel().GetProcesses().Create();
    HANDLE handle = 0;
    ASSERT_EQ(process->OpenDevice(LinkOf(m, unit), &handle), STATUS_SUCCESS);
    // Removal is refused while a process holds a handle on the device.
    EXPECT_EQ(m.RemoveUnit(unit), STATUS_DEVICE_BUSY);

    // After the unplug, the bus keeps only the host, but the stack stays attached in
    // SurpriseRemoved until the last handle closes. The close then finishes the removal through
    // PassDown's remove path.
    m.UnplugUnit(unit);
    EXPECT_EQ(m.Kernel().GetPnp().StateOf(physical), PnpState::SurpriseRemoved);
    EXPECT_NE(physical->AttachedDevice, nullptr);
    EXPECT_EQ(m.Bus().NodeCount(), 1u);

    EXPECT_EQ(process->CloseHandle(handle), STATUS_SUCCESS);
    EXPECT_EQ(m.Kernel().GetPnp().StateOf(physical), PnpState::Unknown);
    EXPECT_EQ(physical->AttachedDevice, nullptr);
    m.Kernel().GetProcesses().End(process);
    for (const machine::DriverBalance& balance : m.Unload()) {
        EXPECT_TRUE(balance.Balanced()) << machine::FormatBalance(balance);
    }
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST(Machine, AUnitPluggedBackWhileItsRemovedDeviceIsOpenReturnsOnceThatCloses)
{
    kerneltest::VerifierCapture verifier;
    sim::Unit unit(sim::MainUnitIdentity(0x0001F20000000001ull));
    machine::Machine m;
    m.LoadDriver(Spec());
    DeviceObject* removed = m.PlugUnit(unit);
    Process* process = m.Kernel().GetProcesses().Create();
    HANDLE handle = 0;
    ASSERT_EQ(process->OpenDevice(LinkOf(m, unit), &handle), STATUS_SUCCESS);
    m.UnplugUnit(unit);
    // The new physical device waits in Pending while the old one is still open. Closing the handle
    // and running the work items finish the old removal and start the new device.
    DeviceObject* returned = m.PlugUnit(unit);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(m.StateOf(unit), PnpState::Pending);

    EXPECT_EQ(process->CloseHandle(handle), STATUS_SUCCESS);
    m.RunWorkItems();
    EXPECT_EQ(m.Kernel().GetPnp().StateOf(removed), PnpState::Unknown);
    EXPECT_EQ(removed->AttachedDevice, nullptr);
    EXPECT_EQ(m.StateOf(unit), PnpState::Started);
    // Exactly one enabled link remains, and it belongs to the returned device, so the removed
    // device's link is gone.
    const auto links = m.Kernel().GetDeviceInterfaces().Enabled(kTestInterface, nullptr);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(m.Kernel().GetDeviceInterfaces().EnabledDeviceOf(links.front()), returned);
    ASSERT_EQ(process->OpenDevice(links.front(), &handle), STATUS_SUCCESS);
    EXPECT_EQ(process->CloseHandle(handle), STATUS_SUCCESS);
    m.Kernel().GetProcesses().End(process);
    for (const machine::DriverBalance& balance : m.Unload()) {
        EXPECT_TRUE(balance.Balanced()) << machine::FormatBalance(balance);
    }
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST(Machine, TheRegistryOutlivesARestartInItsFolder)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "machine-registry";
    // Cleared first so that values left from an earlier run cannot satisfy the read.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const uint32_t value = 0x1234;
    {
        machine::Machine m(folder);
        ASSERT_TRUE(m.RegistryPersisted());
        HANDLE key = 0;
        ASSERT_EQ(ZwCreateKey(m.Kernel(), &key, KEY_ALL_ACCESS, 0, std::u16string(kService) + u"\\Parameters",
                              REG_OPTION_NON_VOLATILE, nullptr),
                  STATUS_SUCCESS);
        ZwSetValueKey(m.Kernel(), key, u"Preferences", 0, REG_DWORD, &value, sizeof value);
        ZwClose(m.Kernel(), key);
    }
    machine::Machine restarted(folder);
    const auto read = restarted.Kernel().GetRegistry().Read(std::u16string(kService) + u"\\Parameters", u"Preferences");
    ASSERT_TRUE(read.has_value());
    // The DWORD 0x1234 is stored little-endian: 34 12 00 00.
    EXPECT_EQ(read->data, std::vector<uint8_t>({0x34, 0x12, 0, 0}));
    std::filesystem::remove_all(folder);
}

} // namespace
