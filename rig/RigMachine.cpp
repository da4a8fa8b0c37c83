#include "rig/RigMachine.h"

#include "rig/UnitClient.h"

#include "busdriver/windows/DriverEntry.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/ieee1394/UnitDevice.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/PnpManager.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/DevicePath.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/Tag.h"
#include "protocol/ValueCodes.h"

namespace rig {

namespace {

constexpr uint64_t kMainGuid = 0x0001F20000000A01ull;
constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
constexpr const char16_t* kServicePath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa";
// How often the rig looks at the stream while the clock runs.
constexpr sim::Cycles kPollCycles = sim::CyclesFromMilliseconds(1);

const char* StateName(kernel::PnpState state)
{
    switch (state) {
    case kernel::PnpState::Unknown: return "removed";
    case kernel::PnpState::NoDriver: return "no driver";
    case kernel::PnpState::Failed: return "failed";
    case kernel::PnpState::Started: return "started";
    case kernel::PnpState::Stopped: return "stopped";
    case kernel::PnpState::SurpriseRemoved: return "surprise-removed";
    }
    return "?";
}

unsigned long long U(uint64_t value) { return static_cast<unsigned long long>(value); }

} // namespace

double Seconds(sim::Cycles cycles) { return double(cycles) / double(sim::kCyclesPerSecond); }

RigMachine::RigMachine(std::FILE* out, const Options& options)
    : mMainUnit(sim::MainUnitIdentity(kMainGuid)),
      mExpansionUnit(sim::ExpansionUnitIdentity(kExpansionGuid)),
      mOut(out),
      mMachine(options.mRegistryFolder)
{
    std::string registry = "in memory";
    if (!options.mRegistryFolder.empty()) {
        registry = mMachine.RegistryPersisted() ? "in " + options.mRegistryFolder : "in memory (" + options.mRegistryFolder + " could not be used)";
    }
    std::fprintf(mOut, "machine: virtual clock, 1394 bus with the host, kernel; registry %s\n", registry.c_str());
}

RigMachine::~RigMachine()
{
    if (!mFinished) {
        Finish();
    }
}

int RigMachine::LoadDriver()
{
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    const machine::DriverSpec spec{windows::kDriverName, kServicePath, windows::VexaDriverEntry, {ieee1394::kUnitHardwareId}};
    const bool loaded = mMachine.LoadDriver(spec, &status) != nullptr;
    std::fprintf(mOut, "driver \"vexa\" loaded: DriverEntry returned 0x%08X\n", unsigned(status));
    return loaded ? 0 : 1;
}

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

int RigMachine::OpenUnits()
{
    mProcess = std::make_unique<win32::UserProcess>(mMachine.Kernel());
    return mProcess->Run([&] {
        const std::vector<std::u16string> paths = ListUnitPaths();
        std::fprintf(mOut, "\nuser-mode process %u (%s): %zu interfaces of class %s\n", unsigned(mProcess->Id()),
                     mProcess->Is32Bit() ? "32-bit" : "64-bit", paths.size(),
                     win32::Narrow(kernel::GuidText(windows::GUID_TarroDeviceInterface)).c_str());
        for (const std::u16string& path : paths) {
            OpenUnit unit{path, rig::OpenUnit(path), {}};
            if (unit.mHandle == win32::INVALID_HANDLE_VALUE) {
                std::fprintf(mOut, "  %s: does not open\n", win32::Narrow(path).c_str());
                continue;
            }
            const bool read = ReadStatus(unit.mHandle, unit.mStatus);
            const char* kind = !read                                                   ? "status unreadable"
                               : unit.mStatus.mUnitKind == protocol::kUnitKindMain      ? "main unit"
                               : unit.mStatus.mUnitKind == protocol::kUnitKindExpansion ? "expansion unit"
                                                                                        : "unknown kind";
            std::fprintf(mOut, "  %s\n    handle %llu: %s\n", win32::Narrow(path).c_str(), U(reinterpret_cast<uintptr_t>(unit.mHandle)), kind);
            if (read && unit.mStatus.mUnitKind == protocol::kUnitKindMain && mMain == nullptr) {
                mMain = unit.mHandle;
            } else if (read && unit.mStatus.mUnitKind == protocol::kUnitKindExpansion && mExpansion == nullptr) {
                mExpansion = unit.mHandle;
            }
            mUnits.push_back(unit);
        }
        return mMain != nullptr && mExpansion != nullptr ? 0 : 1;
    });
}

bool RigMachine::ReadSettings(win32::HANDLE unit, protocol::SettingsBlock& settings)
{
    return mProcess->Run([&] { return ReadRecord(unit, protocol::CmdReadSettings, settings); });
}

bool RigMachine::ReadStatus(win32::HANDLE unit, protocol::StatusBlock& status)
{
    return mProcess->Run([&] { return ReadRecord(unit, protocol::CmdReadStatus, status); });
}

bool RigMachine::SetParameter(win32::HANDLE unit, uint32_t id, uint32_t value)
{
    protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, id, value};
    return mProcess->Run([&] { return SendCommand(unit, protocol::CmdSetParameter, &record, sizeof record, 0).mOk; });
}

windows::VexaDevice* RigMachine::Device(const sim::Unit& unit) const
{
    kernel::DeviceObject* physical = mMachine.UnitDevice(unit);
    kernel::DeviceObject* top = physical != nullptr ? physical->AttachedDevice : nullptr;
    if (top == nullptr || top->DeviceExtension == nullptr) {
        return nullptr;
    }
    return dynamic_cast<windows::VexaDevice*>(*static_cast<windows::PnpDevice**>(top->DeviceExtension));
}

RigMachine::Relock RigMachine::AwaitRelock(sim::Cycles grace, sim::Cycles limit)
{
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
    const win32::HANDLE handle = &unit == &mMainUnit ? mMain : mExpansion;
    kernel::DeviceObject* physical = mMachine.UnitDevice(unit);
    kernel::PnpManager& pnp = mMachine.Kernel().GetPnp();
    mMachine.UnplugUnit(unit);
    const kernel::PnpState waiting = pnp.StateOf(physical);
    if (surpriseRemoved) {
        surpriseRemoved();
    }
    const size_t listed = mProcess->Run([] { return ListUnitPaths().size(); });
    const bool closed = mProcess->Run([&] { return win32::CloseHandle(handle) != win32::FALSE; });
    std::erase_if(mUnits, [handle](const OpenUnit& open) { return open.mHandle == handle; });
    (&unit == &mMainUnit ? mMain : mExpansion) = nullptr;
    const kernel::PnpState after = pnp.StateOf(physical);
    std::fprintf(mOut, "unplugged the %s: %s while its handle is open (%zu unit interfaces listed); handle %s, then %s\n", name,
                 StateName(waiting), listed, closed ? "closed" : "NOT closed", StateName(after));
    return waiting == kernel::PnpState::SurpriseRemoved && closed && after == kernel::PnpState::Unknown ? 0 : 1;
}

int RigMachine::Finish()
{
    mFinished = true;
    if (mProcess) {
        const size_t handles = mUnits.size();
        mProcess->Exit();
        std::fprintf(mOut, "\nuser-mode process ended (%zu unit handles were left for the system to close)\n", handles);
        mUnits.clear();
    }
    int failed = 0;
    std::fprintf(mOut, "driver unloaded; pool balance per tag:\n");
    for (const machine::DriverBalance& balance : mMachine.Unload()) {
        for (const machine::TagBalance& tag : balance.tags) {
            std::fprintf(mOut, "  %s '%s': %llu allocations, %llu blocks (%llu bytes) held\n", balance.driver.c_str(), tag.tag.c_str(),
                         U(tag.allocations), U(tag.outstandingBlocks), U(tag.outstandingBytes));
        }
        std::fprintf(mOut, "  %s: %s\n", balance.driver.c_str(), balance.Balanced() ? "balanced" : "NOT BALANCED");
        failed |= balance.Balanced() ? 0 : 1;
    }
    return failed;
}

} // namespace rig
