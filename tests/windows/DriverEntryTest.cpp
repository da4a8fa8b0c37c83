// Loading the bus driver: the driver instance, its entries and
// "BreakOnEntry"; and what AddDevice and the entry leave when memory is
// refused.
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/DriverEntry.h"
#include "busdriver/windows/PnpDevice.h"
#include "busdriver/windows/VexaDriver.h"

#include "platform/kernel/Registry.h"

#include <gtest/gtest.h>

namespace {

using wintest::kServicePath;

// Creates or opens the Parameters subkey under the service path and stores value there as a
// REG_DWORD named BreakOnEntry; it has to run before LoadDriver for the entry to read it. A
// failing ASSERT_EQ returns only from this helper, so the calling test goes on.
void WriteBreakOnEntry(kernel::Kernel& k, uint32_t value)
{
    kernel::HANDLE key = 0;
    ASSERT_EQ(kernel::ZwCreateKey(k, &key, kernel::KEY_ALL_ACCESS, 0, std::u16string(kServicePath) + u"\\Parameters",
                                  kernel::REG_OPTION_NON_VOLATILE, nullptr),
              kernel::STATUS_SUCCESS);
    kernel::ZwSetValueKey(k, key, u"BreakOnEntry", 0, kernel::REG_DWORD, &value, sizeof value);
    kernel::ZwClose(k, key);
}

TEST(DriverEntry, MakesTheDriverInstanceReadsBreakOnEntryAndSetsTheEntries)
{
    kerneltest::VerifierCapture verifier;
    machine::Machine m;
    // The value 1 written here is what BreakOnEntry() must report once the driver has loaded.
    WriteBreakOnEntry(m.Kernel(), 1);
    kernel::DriverObject* driver = m.LoadDriver(wintest::VexaDriverSpec());
    ASSERT_NE(driver, nullptr);
    windows::VexaDriver* instance = windows::VexaDriver::Of(driver);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->BreakOnEntry(), 1u);
    EXPECT_EQ(instance->DeviceCount(), 0u);
    EXPECT_EQ(instance->ClassPoolTag(), windows::VexaDriver::kClassLibraryTag);
    EXPECT_EQ(instance->RegistryPath(), kServicePath);
    // Each of these seven major functions must lead to the one shared dispatch routine; the
    // streamed number names an entry that does not.
    for (const uint8_t major : {kernel::IRP_MJ_CREATE, kernel::IRP_MJ_CLOSE, kernel::IRP_MJ_DEVICE_CONTROL,
                                kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL, kernel::IRP_MJ_CLEANUP, kernel::IRP_MJ_POWER,
                                kernel::IRP_MJ_PNP}) {
        EXPECT_EQ(driver->MajorFunction[major], windows::PnpDevice::DispatchEntry) << int(major);
    }
    EXPECT_NE(driver->AddDevice, nullptr);
    EXPECT_NE(driver->DriverUnload, nullptr);
    // While loaded, exactly one block is held under the driver tag: the driver instance.
    EXPECT_EQ(m.Kernel().GetPool().UsageOf(driver)[windows::VexaDriver::kDriverTag].outstandingBlocks, 1u);
    // Unload yields one balance per driver, and each must show its allocations given back.
    for (const machine::DriverBalance& balance : m.Unload()) {
        EXPECT_TRUE(balance.Balanced()) << machine::FormatBalance(balance);
    }
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST(DriverEntry, RefusedMemoryFailsTheLoadOrTheDeviceAndLeavesNothing)
{
    // refused is the pool tag whose allocations fail; loads says whether DriverEntry is expected
    // to succeed despite that refusal.
    struct Case {
        const char* name;
        kernel::PoolTag refused;
        bool loads;
    };
    // Refusing the driver tag fails DriverEntry itself. Refusing the class-library tag lets the
    // driver load, so the failure only shows when AddDevice builds the functional device for a
    // plugged unit.
    const Case cases[] = {
        {"driver instance", windows::VexaDriver::kDriverTag, false},
        {"functional device", windows::VexaDriver::kClassLibraryTag, true},
    };
    for (const Case& c : cases) {
        kerneltest::VerifierCapture verifier;
        sim::Unit unit(sim::MainUnitIdentity(0x0001F20012345678ull));
        machine::Machine m;
        // From here on every allocation under this tag fails, including those made during the
        // load.
        m.Kernel().GetPool().FailTag(c.refused);
        kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
        kernel::DriverObject* driver = m.LoadDriver(wintest::VexaDriverSpec(), &status);
        EXPECT_EQ(driver != nullptr, c.loads) << c.name;
        if (driver == nullptr) {
            EXPECT_EQ(status, kernel::STATUS_INSUFFICIENT_RESOURCES) << c.name;
        } else {
            // Plugging the unit drives AddDevice, whose refused allocation must leave the unit
            // Failed, with no device object and a device count of zero.
            m.PlugUnit(unit);
            EXPECT_EQ(m.StateOf(unit), kernel::PnpState::Failed) << c.name;
            EXPECT_TRUE(driver->Devices().empty()) << c.name;
            EXPECT_EQ(windows::VexaDriver::Of(driver)->DeviceCount(), 0u) << c.name;
        }
        // Refusals end before Unload, so the balance check covers what the load and plug left
        // behind, not allocations refused during teardown.
        m.Kernel().GetPool().ClearFailures();
        for (const machine::DriverBalance& balance : m.Unload()) {
            EXPECT_TRUE(balance.Balanced()) << c.name << machine::FormatBalance(balance);
        }
        // Each case has its own verifier capture, machine and unit, so messages and pool state do
        // not carry over into the next case.
        EXPECT_TRUE(verifier.mMessages.empty()) << c.name;
    }
}

} // namespace
