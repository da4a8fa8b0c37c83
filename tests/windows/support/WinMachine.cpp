/*
 * Builds the test machine from the bus up and takes it apart in reverse. The unit joins the bus,
 * the bus driver gives it a device object, the driver is loaded and its functional device object
 * is stacked on the unit's, and then the device under test is made over both. The destructor
 * drains bus responses before the device goes, and unloads the driver only after its device object
 * is deleted.
 */
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/IoManager.h"

namespace wintest {

namespace {
// An entry point that succeeds without doing anything, so loading yields only the driver object,
// which the test fills in itself.
kernel::NTSTATUS VexaEntry(kernel::DriverObject*, const std::u16string&) { return kernel::STATUS_SUCCESS; }
} // namespace

WinMachine::WinMachine(const sim::UnitIdentity& identity) : mUnit(identity)
{
    mBus.Attach(&mUnit);
    mUnit.ConnectBus(&mBus);
    mUnitDevice = mBusDriver.CreateUnitDevice(&mUnit);
    mDriverObject = mKernel.GetIo().LoadDriver(u"vexa", mDriver.RegistryPath(), VexaEntry);
    mScope = std::make_unique<kernel::DriverScope>(mDriverObject);
    kernel::IoCreateDevice(mDriverObject, 0, u"TarroDevice0", kernel::FILE_DEVICE_UNKNOWN, 0, false,
                           &mFunctionalDeviceObject);
    kernel::IoAttachDeviceToDeviceStack(mFunctionalDeviceObject, mUnitDevice);
    // Cleared as AddDevice would clear it, so the object counts as ready for I/O.
    mFunctionalDeviceObject->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    mDevice = std::make_unique<TestVexaDevice>(mDriver, mFunctionalDeviceObject, mUnitDevice);
}

WinMachine::~WinMachine()
{
    // Responses still on the bus's worker thread reach the device while it
    // lives; none runs once the kernel and the bus driver start to go.
    mBus.Responses().WaitWorkerIdle();
    mDevice.reset();
    mBus.Responses().Stop();
    kernel::IoDetachDevice(mUnitDevice);
    kernel::IoDeleteDevice(mFunctionalDeviceObject);
    mScope.reset();
    mKernel.GetIo().UnloadDriver(mDriverObject);
    mUnit.ConnectBus(nullptr);
}

TestVexaDevice& WinMachine::StartedDevice()
{
    mDevice->ExtractNodeAndGenerationIDs();
    // Drops what starting logged, so the next TakeLog holds only later output.
    TakeLog();
    return *mDevice;
}

std::string WinMachine::TakeLog()
{
    std::string text(core::LogRing::kSize, '\0');
    text.resize(mDevice->Log().Read(reinterpret_cast<uint8_t*>(text.data()), core::LogRing::kSize));
    return text;
}

} // namespace wintest
