/*
 * Builds the rig's simulated machine and drives it: it loads drivers from specs, plugs and unplugs
 * simulated units under Plug and Play, and runs the client-library owner inside a simulated user
 * process. Enumeration, polls, reads and commands run through UserProcess::Run so they execute in
 * that process. OpenUnits must come before Poll, the reads, FollowNotifications and Unplug, since
 * those dereference mProcess and mClient. SetParameter creates a second process and client on
 * first use. Finish drops each client before ending its process, then unloads the drivers and
 * checks pool balance; the destructor calls it if nobody did.
 */
#include "rig/RigMachine.h"

#include "rig/PrintfNumbers.h"
#include "wdm/VexaWdmDriver.h"


#include "busdriver/windows/DriverEntry.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/ieee1394/UnitDevice.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/PnpManager.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/DeviceNotification.h"
#include "platform/win32/DevicePath.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ValueCodes.h"

namespace rig {

namespace {

// Fixed GUIDs for the three simulated units; Plug prints them.
constexpr uint64_t kMainGuid = 0x0001F20000000A01ull;
constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
constexpr uint64_t kLayoutBGuid = 0x0001F20000000A02ull;
// Byte 2 non-zero: surface layout B.
constexpr uint32_t kLayoutBHardwareVersion = 0x00010001;

// The standard main-unit identity with only the hardware version replaced.
sim::UnitIdentity LayoutBIdentity()
{
    sim::UnitIdentity identity = sim::MainUnitIdentity(kLayoutBGuid);
    identity.mHardwareVersion = kLayoutBHardwareVersion;
    return identity;
}
// Service key passed in the bus driver's spec in LoadDriver.
constexpr const char16_t* kServicePath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa";
// How often the rig looks at the stream while the clock runs.
constexpr sim::Cycles kPollCycles = sim::CyclesFromMilliseconds(1);

// Unknown prints as "removed" because that is the state Unplug expects once a unit is fully gone.
const char* StateName(kernel::PnpState state)
{
    switch (state) {
    case kernel::PnpState::Unknown: return "removed";
    case kernel::PnpState::Pending: return "pending";
    case kernel::PnpState::NoDriver: return "no driver";
    case kernel::PnpState::Failed: return "failed";
    case kernel::PnpState::Started: return "started";
    case kernel::PnpState::Stopped: return "stopped";
    case kernel::PnpState::SurpriseRemoved: return "surprise-removed";
    }
    // Only reached for a value outside the listed enumerators.
    return "?";
}

} // namespace

RigMachine::RigMachine(std::FILE* out, const Options& options)
    : mMainUnit(sim::MainUnitIdentity(kMainGuid)),
      mExpansionUnit(sim::ExpansionUnitIdentity(kExpansionGuid)),
      mLayoutBUnit(LayoutBIdentity()),
      mOut(out),
      mMachine(options.mRegistryFolder)
{
    // An empty folder means an in-memory registry; a folder the machine could not persist to is
    // reported alongside "in memory".
    std::string registry = "in memory";
    if (!options.mRegistryFolder.empty()) {
        registry = mMachine.RegistryPersisted() ? "in " + options.mRegistryFolder : "in memory (" + options.mRegistryFolder + " could not be used)";
    }
    std::fprintf(mOut, "machine: virtual clock, 1394 bus with the host, kernel; registry %s\n", registry.c_str());
}

// Ensures the processes end and the drivers unload even if the scenario returns early; mFinished
// keeps an explicit Finish from running twice.
RigMachine::~RigMachine()
{
    if (!mFinished) {
        Finish();
    }
}

// Status starts as success and is filled in by the machine; it is printed whether or not the load
// worked, and the result is 1 on failure.
int RigMachine::LoadDriver()
{
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    const machine::DriverSpec spec{windows::kDriverName, kServicePath, windows::VexaDriverEntry, {ieee1394::kUnitHardwareId}};
    const bool loaded = mMachine.LoadDriver(spec, &status) != nullptr;
    std::fprintf(mOut, "driver \"vexa\" loaded: DriverEntry returned 0x%08X\n", unsigned(status));
    return loaded ? 0 : 1;
}

int RigMachine::LoadWdmClient()
{
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    const machine::DriverSpec spec{u"vexawdmtest", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexawdmtest",
                                   wdmclient::WdmClientDriverEntry, {wdmclient::kHardwareId}};
    // The driver object is kept because WdmClient needs it to find the client on a child device.
    mWdmClientDriver = mMachine.LoadDriver(spec, &status);
    std::fprintf(mOut, "driver \"vexawdmtest\" (the WDM test client, for \"*ZVK0010\") loaded: DriverEntry returned 0x%08X\n",
                 unsigned(status));
    return mWdmClientDriver != nullptr ? 0 : 1;
}

int RigMachine::LoadWdmDriver()
{
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    const machine::DriverSpec spec{wdm::kDriverName, wdm::kServiceKey, wdm::DriverEntry, {wdm::kHardwareId}};
    const bool loaded = mMachine.LoadDriver(spec, &status) != nullptr;
    std::fprintf(mOut, "driver \"VexaWdm\" (for \"*ZVK0010\") loaded: DriverEntry returned 0x%08X\n", unsigned(status));
    return loaded ? 0 : 1;
}

// Null when the unit has no functional device or the test client was never loaded.
wdmclient::WdmTestClient* RigMachine::WdmClient(const sim::Unit& unit) const
{
    windows::VexaDevice* device = Device(unit);
    if (device == nullptr || mWdmClientDriver == nullptr) {
        return nullptr;
    }
    return wdmclient::WdmTestClient::OnChild(mWdmClientDriver, device->AudioChild());
}

// Failures are ORed, so both plugs still run after a failed load and the result is 1 if any step
// failed.
int RigMachine::LoadDriverAndPlugUnits()
{
    int failed = LoadDriver();
    failed |= Plug(mMainUnit, "main unit");
    failed |= Plug(mExpansionUnit, "expansion unit");
    return failed;
}

// Elapsed time is measured on the virtual clock across PlugUnit, so the printed seconds are
// simulated Plug and Play time; a unit with no node number prints 0xFFFF.
int RigMachine::Plug(sim::Unit& unit, const char* name)
{
    const sim::Cycles before = Clock().Now();
    mMachine.PlugUnit(unit);
    const kernel::PnpState state = mMachine.StateOf(unit);
    std::fprintf(mOut, "plugged the %s (GUID %016llX): node %u, generation %u, functional device %s after %.3f s\n", name,
                 U(unit.Guid()), unsigned(unit.NodeNumber().value_or(0xFFFF)), unsigned(unit.Generation()), StateName(state),
                 Seconds(Clock().Now() - before));
    return state == kernel::PnpState::Started ? 0 : 1;
}

// Order matters: the queue needs the process and the client prints to mOut. Inside the process,
// notifications are registered before enumerating. The result is 0 only if registration worked,
// the client is open and exactly one expansion unit was counted.
int RigMachine::OpenUnits()
{
    mProcess = std::make_unique<win32::UserProcess>(mMachine.Kernel());
    mQueue = std::make_unique<win32::NotificationQueue>(*mProcess);
    mClient = std::make_unique<RigClient>(mOut);
    return mProcess->Run([&] {
        win32::DEV_BROADCAST_DEVICEINTERFACE filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = win32::DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = windows::GUID_TarroDeviceInterface;
        const bool registered = win32::RegisterDeviceNotification(mQueue->Handle(), &filter, win32::DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr;
        std::fprintf(mOut, "\nuser-mode process %u (%s), a client-library owner; device notifications %s\n", unsigned(mProcess->Id()),
                     mProcess->Is32Bit() ? "32-bit" : "64-bit", registered ? "registered" : "NOT registered");
        mClient->EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        std::fprintf(mOut, "  filed after enumerating class %s:\n", win32::Narrow(kernel::GuidText(windows::GUID_TarroDeviceInterface)).c_str());
        // Each handle is labelled by comparing it with the main handle and every expansion slot; a
        // handle matching none prints as "open, not filed".
        for (const client::handleMapStruct& entry : mClient->mHandleMap) {
            std::string where = "open, not filed";
            if (entry.handle == mClient->mMainHandle) {
                where = "the main unit";
            }
            for (uint32_t i = 0; i < client::kBrioHandles; ++i) {
                if (entry.handle == mClient->mBrioHandleList[i]) {
                    where = "expansion unit " + std::to_string(i);
                }
            }
            std::fprintf(mOut, "    %s\n      handle %lld: %s\n", entry.devname.c_str(), static_cast<long long>(reinterpret_cast<intptr_t>(entry.handle)),
                         where.c_str());
        }
        std::fprintf(mOut, "  device changes %u, needUpdate %s, device present %s\n", mClient->mDeviceChangeCount,
                     mClient->needUpdate ? "set" : "clear", mClient->mDevicePresent ? "yes" : "no");
        PrintDebugOutput();
        std::fprintf(mOut, "  first poll:\n");
        mClient->PollState();
        mClient->PollDisplay();
        // As an owner's timer does after a poll that found the set of units changed.
        if (mClient->needUpdate) {
            mClient->needUpdate = false;
            // snprintf truncates to the 96-byte buffer rather than overflowing.
            char line[96];
            std::snprintf(line, sizeof line, "+++ needUpdate: tarros = %d, brios = %d\n", mClient->IsMainUnitPresent(), mClient->CountBrioUnits());
            win32::OutputDebugStringA(line);
        }
        PrintDebugOutput();
        return registered && mClient->IsOpen() && mClient->CountBrioUnits() == 1 ? 0 : 1;
    });
}

// Callbacks are counted as the difference in the client's fired counter across one PollState, so
// only this poll's callbacks count.
uint32_t RigMachine::Poll(const char* why)
{
    std::fprintf(mOut, "  poll (%s):\n", why);
    const uint32_t before = mClient->CallbacksFired();
    mProcess->Run([&] { mClient->PollState(); });
    const uint32_t fired = mClient->CallbacksFired() - before;
    if (fired == 0) {
        std::fprintf(mOut, "    no callback\n");
    }
    return fired;
}

bool RigMachine::ReadSettings(win32::HANDLE unit, protocol::SettingsBlock& settings)
{
    return mProcess->Run([&] { return mClient->ReadSettings(unit, &settings) == client::kResultOk; });
}

bool RigMachine::ReadStatus(win32::HANDLE unit, protocol::StatusBlock& status)
{
    return mProcess->Run([&] { return mClient->ReadStatus(unit, &status) == client::kResultOk; });
}

// The second process and its quiet client (null stream) are made and enumerated only on the first
// call; later calls reuse them.
bool RigMachine::SetParameter(uint32_t id, uint32_t value)
{
    if (!mSetterProcess) {
        mSetterProcess = std::make_unique<win32::UserProcess>(mMachine.Kernel());
        mSetter = std::make_unique<RigClient>(nullptr);
        mSetterProcess->Run([&] { mSetter->EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); });
    }
    return mSetterProcess->Run([&] { return mSetter->SetParameter(id, value) == client::kResultOk; });
}

bool RigMachine::WriteMidiMapping(uint32_t word)
{
    return mProcess->Run([&] { return mClient->WriteMidiMapping(word) == client::kResultOk; });
}

// A dump lists all 15 expansion entries; the free ones (-1) are counted in one line instead.
void RigMachine::PrintDebugOutput()
{
    // Counts a run of free entries and prints it as one line when a non-entry line arrives or at
    // the end. A non-free entry prints without flushing the count. For example, entry 0 with a
    // handle, entries 1 to 14 at -1, then another line gives: entry 0, "(14 free ...)", then that
    // line.
    uint32_t free = 0;
    const auto sayFree = [&] {
        if (free != 0) {
            std::fprintf(mOut, "    debug: (%u free mBrioHandleList entries, each -1, not shown)\n", free);
            free = 0;
        }
    };
    for (const std::string& line : mProcess->DebugOutput().TakeLines()) {
        // rfind from position 0 is a prefix test.
        const bool entry = line.rfind("mBrioHandleList[", 0) == 0;
        // The size check keeps compare from starting before the string when the line is shorter
        // than " -1".
        if (entry && line.size() > 3 && line.compare(line.size() - 3, 3, " -1") == 0) {
            ++free;
            continue;
        }
        if (!entry) {
            sayFree();
        }
        std::fprintf(mOut, "    debug: %s\n", line.c_str());
    }
    sayFree();
}

// Drains every queued notification inside the owner's process, then prints the debug output the
// handling produced.
void RigMachine::FollowNotifications()
{
    mProcess->Run([&] {
        win32::DeviceChange change;
        while (mQueue->Next(&change)) {
            // Anything that is not an arrival is labelled removal-complete; those are the only two
            // events the log expects here.
            std::fprintf(mOut, "  notification 0x%04X (%s) for %s\n", unsigned(change.mEvent),
                         change.mEvent == win32::DBT_DEVICEARRIVAL ? "arrival" : "removal complete", change.Interface()->dbcc_name);
            mClient->HandleDeviceChange(change);
        }
    });
    PrintDebugOutput();
}

// The 32-bit flag is sent as the command's input with a reply size of 0.
bool RigMachine::SetPanelAttached(win32::HANDLE unit, uint32_t attached)
{
    uint32_t replyLength = 0;
    return mProcess->Run([&] {
        return mClient->SendCommand(unit, protocol::CmdSetPanelAttached, &attached, sizeof attached, 0, &replyLength) ==
               client::kResultOk;
    });
}

// Succeeds only if the command worked and the reply filled the whole DisplayText.
bool RigMachine::ReadDisplayText(win32::HANDLE unit, protocol::DisplayText& text)
{
    uint32_t replyLength = 0;
    return mProcess->Run([&] {
        return mClient->SendCommand(unit, protocol::CmdReadDisplayText, &text, 0, sizeof text, &replyLength) ==
                   client::kResultOk &&
               replyLength == sizeof text;
    });
}

// The functional device is the one attached above the unit's physical device. Its extension starts
// with a DeviceDispatchTarget pointer, and dynamic_cast gives null if that target is not a
// VexaDevice.
windows::VexaDevice* RigMachine::Device(const sim::Unit& unit) const
{
    kernel::DeviceObject* physical = mMachine.UnitDevice(unit);
    kernel::DeviceObject* top = physical != nullptr ? physical->AttachedDevice : nullptr;
    if (top == nullptr || top->DeviceExtension == nullptr) {
        return nullptr;
    }
    return dynamic_cast<windows::VexaDevice*>(*static_cast<windows::DeviceDispatchTarget**>(top->DeviceExtension));
}

// The sync state is sampled every kPollCycles of virtual time. For example, with a 5 ms grace and
// a 100 ms limit, a loss at 2 ms and a return to sync at 37 ms give {2 ms, 37 ms}. No loss within
// 5 ms gives both empty, and a loss that never recovers by 100 ms leaves mLocked empty. Since both
// fields are optional, a loss at 0 cycles still counts as a loss.
RigMachine::Relock RigMachine::AwaitRelock(sim::Cycles grace, sim::Cycles limit)
{
    // Sync state 2 counts as locked only while the stream is not marked broken.
    constexpr uint32_t kInSync = 2;
    const windows::VexaDevice* device = Device(mMainUnit);
    Relock relock;
    if (device == nullptr) {
        return relock;
    }
    const sim::Cycles start = Clock().Now();
    for (;;) {
        const sim::Cycles elapsed = Clock().Now() - start;
        const bool inSync = device->SyncState() == kInSync && !device->IsStreamBroken();
        if (!relock.mLost && !inSync) {
            relock.mLost = elapsed;
        }
        if (relock.mLost && inSync) {
            relock.mLocked = elapsed;
            return relock;
        }
        if ((!relock.mLost && elapsed >= grace) || elapsed >= limit) {
            return relock;
        }
        Clock().RunFor(kPollCycles);
    }
}

int RigMachine::Unplug(sim::Unit& unit, const char* name, const std::function<void()>& surpriseRemoved)
{
    // The handle is read before the unplug so it can still be printed and then checked against the
    // owner's filing afterwards.
    const win32::HANDLE handle = unit.IsExpansion() ? ExpansionHandle() : MainHandle();
    kernel::DeviceObject* physical = mMachine.UnitDevice(unit);
    kernel::PnpManager& pnp = mMachine.Kernel().GetPnp();
    if (mSetter) {
        // The second process follows no notifications; it lets go of the unit's handle itself.
        const std::string path = mSetter->PathOf(unit.IsExpansion() ? mSetter->mBrioHandleList[0] : mSetter->mMainHandle);
        if (!path.empty()) {
            mSetterProcess->Run([&] { mSetter->RemoveDevicePath(path); });
        }
        // The second process's debug lines are dropped; only the owner's output is ever printed.
        mSetterProcess->DebugOutput().TakeLines();
    }
    mMachine.UnplugUnit(unit);
    const kernel::PnpState waiting = pnp.StateOf(physical);
    std::fprintf(mOut, "unplugged the %s: %s while the owner's handle %lld is open\n", name, StateName(waiting),
                 static_cast<long long>(reinterpret_cast<intptr_t>(handle)));
    // Runs after the surprise removal but before the owner follows the notifications, while its
    // handle is still open.
    if (surpriseRemoved) {
        surpriseRemoved();
    }
    FollowNotifications();
    const kernel::PnpState after = pnp.StateOf(physical);
    const bool closed = !mClient->IsFiled(handle);
    std::fprintf(mOut, "  the owner's handle %s; the unit is %s\n", closed ? "closed" : "NOT closed", StateName(after));
    // The poll only logs; its callback count does not affect the result.
    Poll("after the removal");
    // 0 only if the unit was surprise-removed at unplug, the owner's handle is no longer filed,
    // and Plug and Play then fully removed the device.
    return waiting == kernel::PnpState::SurpriseRemoved && closed && after == kernel::PnpState::Unknown ? 0 : 1;
}

int RigMachine::Finish()
{
    mFinished = true;
    if (mSetterProcess) {
        mSetter.reset();
        mSetterProcess->Exit();
    }
    if (mProcess) {
        // Read before the client is destroyed, since the map goes with it.
        const size_t handles = mClient->mHandleMap.size();
        mClient.reset();
        mQueue.reset();
        mProcess->Exit();
        std::fprintf(mOut, "\nuser-mode processes ended (%zu unit handles of the owner were left for the system to close)\n", handles);
    }
    int failed = 0;
    std::fprintf(mOut, "driver unloaded; pool balance per tag:\n");
    for (const machine::DriverBalance& balance : mMachine.Unload()) {
        for (const machine::TagBalance& tag : balance.tags) {
            std::fprintf(mOut, "  %s '%s': %llu allocations, %llu blocks (%llu bytes) held\n", balance.driver.c_str(), tag.tag.c_str(),
                         U(tag.allocations), U(tag.outstandingBlocks), U(tag.outstandingBytes));
        }
        std::fprintf(mOut, "  %s: %s\n", balance.driver.c_str(), balance.Balanced() ? "balanced" : "NOT BALANCED");
        // Any driver with an unbalanced pool tag makes the result 1, but every driver's tags are
        // still printed.
        failed |= balance.Balanced() ? 0 : 1;
    }
    return failed;
}

} // namespace rig
