#pragma once
// One whole machine, as a test or the rig builds it: the virtual clock, the
// simulated bus, the kernel, the IEEE 1394 bus driver, and the drivers it
// loads. Units plug into the bus and are brought up through Plug and Play as
// Windows brings them up; unplugging one removes it the way Windows does
// (surprise removal, then removal once every handle on it is closed, the
// child before its parent). The registry lives in the folder the machine is
// given, so that what the drivers persist survives a restart.

#include "platform/ieee1394/BusDriver.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Pool.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Program.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/MachineFiles.h"
#include "sim/Bus.h"
#include "sim/Unit.h"
#include "sim/VirtualClock.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace machine {

// A driver to load: its name, its service key, its entry, and the hardware
// ids of the devices it is the function driver of.
struct DriverSpec {
    std::u16string name;
    std::u16string registryPath;
    kernel::DriverEntryRoutine entry = nullptr;
    std::vector<std::u16string> hardwareIds;
};

// What a driver had of one pool tag when it unloaded.
struct TagBalance {
    std::string tag;
    uint64_t allocations;
    uint64_t outstandingBlocks;
    uint64_t outstandingBytes;
};

struct DriverBalance {
    std::string driver;
    std::vector<TagBalance> tags;
    // Every tag's outstanding blocks are zero.
    bool Balanced() const;
};

class Machine {
public:
    // An empty folder keeps the registry in memory only.
    explicit Machine(const std::filesystem::path& registryFolder = {});
    // Unloads what is still loaded; the units plugged in leave the bus.
    // Units must outlive the machine.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    sim::VirtualClock& Clock() { return mClock; }
    sim::Bus& Bus() { return mBus; }
    kernel::Kernel& Kernel() { return mKernel; }
    ieee1394::BusDriver& BusDriver() { return mBusDriver; }
    // User-mode threads in lock-step on the clock; the desktop of the
    // machine's programs; the machine's own file system.
    win32::LockStep& LockStep() { return mLockStep; }
    ui::Desktop& Desktop() { return *mDesktop; }
    win32::MachineFiles& Files() { return mFiles; }
    // Puts the program file `name` into the system folder, naming a program
    // compiled into the build; its machine path.
    std::string InstallProgram(const std::string& name, ui::Program program);

    // False when the registry folder could not be used.
    bool RegistryPersisted() const { return mRegistryPersisted; }

    // Runs the driver's entry and registers it for its hardware ids;
    // nullptr (with the entry's status) when the entry fails.
    kernel::DriverObject* LoadDriver(const DriverSpec& spec, kernel::NTSTATUS* status = nullptr);

    // The unit joins the bus (a bus reset); its device object is made and
    // reported, and Plug and Play adds and starts the function driver on it.
    // nullptr when the device object cannot be made.
    kernel::DeviceObject* PlugUnit(sim::Unit& unit);
    // The bus resets with every node in place.
    void BusReset();
    // The unit leaves the bus; its devices get surprise removal now and
    // removal once the last handle on them is closed.
    void UnplugUnit(sim::Unit& unit);
    // Orderly removal: refused (STATUS_DEVICE_BUSY) while a handle is open.
    // The unit stays on the bus.
    kernel::NTSTATUS RemoveUnit(sim::Unit& unit);
    kernel::NTSTATUS StopUnit(sim::Unit& unit);
    kernel::NTSTATUS StartUnit(sim::Unit& unit);

    // The unit's device object, while it has one.
    kernel::DeviceObject* UnitDevice(const sim::Unit& unit) const;
    kernel::PnpState StateOf(const sim::Unit& unit) const;
    // Runs the work items queued, and what they queue.
    size_t RunWorkItems();

    // Removes every unit still present (handles are closed by ending the
    // processes first), then unloads every driver, last loaded first; the
    // pool balance of each per tag.
    std::vector<DriverBalance> Unload();

private:
    // Deletes the device objects of units that Plug and Play is done with.
    void ReleaseDepartedUnits();

    sim::VirtualClock mClock;
    sim::Bus mBus{mClock};
    kernel::Kernel mKernel{mClock};
    ieee1394::BusDriver mBusDriver{mKernel, mBus};
    win32::LockStep mLockStep{mClock};
    win32::MachineFiles mFiles;
    std::unique_ptr<ui::Desktop> mDesktop;
    bool mRegistryPersisted = false;
    std::vector<std::pair<kernel::DriverObject*, std::string>> mDrivers;
    std::map<const sim::Unit*, kernel::DeviceObject*> mUnits;
    // Units on the bus, with or without a device; told to leave at teardown.
    std::vector<sim::Unit*> mOnBus;
    std::vector<kernel::DeviceObject*> mDeparted;
};

// A driver's balance as one line per tag: "tag 'Wdm ': 12 allocations, 0 blocks held".
std::string FormatBalance(const DriverBalance& balance);

} // namespace machine
