/*
 * Assembles a simulated machine from the kernel, bus, bus driver and desktop, and drives device
 * lifetime through Plug and Play. PlugUnit attaches a unit and reports its device; UnplugUnit and
 * RemoveUnit take it away. A device that has left is deleted only once Plug and Play has forgotten
 * it and nothing is attached above it. Unload removes every unit, runs leftover work, unloads
 * drivers newest first and reports each driver's outstanding pool use by tag.
 */
#include "platform/machine/Machine.h"

#include "platform/kernel/IoManager.h"
#include "platform/kernel/NarrowText.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/WorkQueue.h"
#include "platform/ui/Rundll32.h"

#include <algorithm>

namespace machine {

bool DriverBalance::Balanced() const
{
    // A driver with no tags is balanced too; only blocks still held count, not allocations made.
    return std::all_of(tags.begin(), tags.end(), [](const TagBalance& tag) { return tag.outstandingBlocks == 0; });
}

Machine::Machine(const std::filesystem::path& registryFolder)
    : mDesktop(std::make_unique<ui::Desktop>(mLockStep, mKernel, mFiles))
{
    if (!registryFolder.empty()) {
        mRegistryPersisted = mKernel.GetRegistry().AttachStore(registryFolder);
    }
    // The system's own program that the shell runs Control Panel applets with.
    InstallProgram(ui::kRundll32FileName, ui::Rundll32Program());
}

Machine::~Machine()
{
    // The programs end first, closing what they hold.
    mDesktop.reset();
    if (!mDrivers.empty()) {
        // Only runs when drivers remain, and it also removes every unit still present.
        Unload();
    }
    // No bus response runs once the kernel and the bus driver start to go.
    mBus.Responses().Stop();
    for (sim::Unit* unit : mOnBus) {
        unit->ConnectBus(nullptr);
    }
}

std::string Machine::InstallProgram(const std::string& name, ui::Program program)
{
    const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\" + name;
    mFiles.Write(path, ui::Desktop::ProgramFileContents(program.name));
    mDesktop->RegisterProgram(std::move(program));
    return path;
}

kernel::DriverObject* Machine::LoadDriver(const DriverSpec& spec, kernel::NTSTATUS* status)
{
    kernel::DriverObject* driver = mKernel.GetIo().LoadDriver(spec.name, spec.registryPath, spec.entry, status);
    if (driver == nullptr) {
        return nullptr;
    }
    for (const std::u16string& id : spec.hardwareIds) {
        mKernel.GetPnp().RegisterDriver(id, driver);
    }
    mDrivers.emplace_back(driver, kernel::Narrow(spec.name));
    return driver;
}

kernel::DeviceObject* Machine::PlugUnit(sim::Unit& unit)
{
    ReleaseDepartedUnits();
    mBus.Attach(&unit);
    unit.ConnectBus(&mBus);
    // RemoveUnit leaves a unit in mOnBus, so plugging it in again must not list it twice.
    if (std::find(mOnBus.begin(), mOnBus.end(), &unit) == mOnBus.end()) {
        mOnBus.push_back(&unit);
    }
    kernel::DeviceObject* device = mBusDriver.CreateUnitDevice(&unit);
    if (device == nullptr) {
        // On failure the unit stays on the bus and in mOnBus, but has no device in mUnits.
        return nullptr;
    }
    mUnits[&unit] = device;
    mKernel.GetPnp().ReportRootDevice(device);
    return device;
}

void Machine::BusReset() { mBus.Reset(); }

void Machine::UnplugUnit(sim::Unit& unit)
{
    auto found = mUnits.find(&unit);
    if (found == mUnits.end()) {
        return;
    }
    kernel::DeviceObject* device = found->second;
    mUnits.erase(found);
    // The unit is cut off from the bus before Plug and Play hears of it. Its device is then queued
    // for deletion and freed at once if nothing still holds it.
    unit.ConnectBus(nullptr);
    mBus.Detach(&unit);
    std::erase(mOnBus, &unit);
    mKernel.GetPnp().SurpriseRemove(device);
    mDeparted.push_back(device);
    ReleaseDepartedUnits();
}

kernel::NTSTATUS Machine::RemoveUnit(sim::Unit& unit)
{
    kernel::DeviceObject* device = UnitDevice(unit);
    if (device == nullptr) {
        return kernel::STATUS_NO_SUCH_DEVICE;
    }
    const kernel::NTSTATUS status = mKernel.GetPnp().Remove(device);
    // A refused removal leaves the unit, its device and its bus connection in place.
    if (kernel::NT_SUCCESS(status)) {
        mUnits.erase(&unit);
        mDeparted.push_back(device);
        ReleaseDepartedUnits();
    }
    return status;
}

kernel::NTSTATUS Machine::StopUnit(sim::Unit& unit)
{
    kernel::DeviceObject* device = UnitDevice(unit);
    return device == nullptr ? kernel::STATUS_NO_SUCH_DEVICE : mKernel.GetPnp().Stop(device);
}

kernel::NTSTATUS Machine::StartUnit(sim::Unit& unit)
{
    kernel::DeviceObject* device = UnitDevice(unit);
    return device == nullptr ? kernel::STATUS_NO_SUCH_DEVICE : mKernel.GetPnp().Start(device);
}

kernel::DeviceObject* Machine::UnitDevice(const sim::Unit& unit) const
{
    auto found = mUnits.find(&unit);
    return found == mUnits.end() ? nullptr : found->second;
}

kernel::PnpState Machine::StateOf(const sim::Unit& unit) const
{
    kernel::DeviceObject* device = UnitDevice(unit);
    return device == nullptr ? kernel::PnpState::Unknown : mKernel.GetPnp().StateOf(device);
}

size_t Machine::RunWorkItems() { return mKernel.GetWorkQueue().RunPending(); }

void Machine::ReleaseDepartedUnits()
{
    std::erase_if(mDeparted, [this](kernel::DeviceObject* device) {
        // Devices not yet free stay listed for a later call, which PlugUnit, UnplugUnit,
        // RemoveUnit and Unload each make.
        if (mKernel.GetPnp().StateOf(device) != kernel::PnpState::Unknown || device->AttachedDevice != nullptr) {
            return false; // removal still waits for a handle to close
        }
        mBusDriver.DeleteUnitDevice(device);
        return true;
    });
}

std::vector<DriverBalance> Machine::Unload()
{
    // Units are copied out first, because RemoveUnit erases from mUnits and would break a loop
    // over it.
    std::vector<sim::Unit*> present;
    for (auto& [unit, device] : mUnits) {
        present.push_back(const_cast<sim::Unit*>(unit));
    }
    for (sim::Unit* unit : present) {
        RemoveUnit(*unit);
    }
    // Work still queued (a relations query holds its device) runs before the drivers go.
    RunWorkItems();
    ReleaseDepartedUnits();

    std::vector<DriverBalance> balances;
    while (!mDrivers.empty()) {
        // Drivers unload in reverse load order, and each balance is read after its unload so that
        // frees made while unloading count.
        auto [driver, name] = mDrivers.back();
        mDrivers.pop_back();
        mKernel.GetIo().UnloadDriver(driver);
        DriverBalance balance{name, {}};
        for (const auto& [tag, usage] : mKernel.GetPool().UsageOf(driver)) {
            balance.tags.push_back({kernel::PoolTagName(tag), usage.allocations, usage.outstandingBlocks, usage.outstandingBytes});
        }
        balances.push_back(std::move(balance));
    }
    return balances;
}

// Writes one line per tag, leaving out bytes held; a driver with no tags gives an empty string.
std::string FormatBalance(const DriverBalance& balance)
{
    std::string text;
    for (const TagBalance& tag : balance.tags) {
        text += "tag '" + tag.tag + "': " + std::to_string(tag.allocations) + " allocations, " +
                std::to_string(tag.outstandingBlocks) + " blocks held\n";
    }
    return text;
}

} // namespace machine
