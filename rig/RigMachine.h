#pragma once
// The machine the rig's main scenarios run on: the bus driver loaded, a main
// unit and an expansion unit to plug in, and one user-mode process that opens
// the units through their device interface, as the control panel would.

#include "rig/Options.h"

#include "busdriver/windows/VexaDevice.h"

#include "platform/machine/Machine.h"
#include "platform/win32/Types.h"
#include "platform/win32/UserProcess.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"
#include "sim/Unit.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rig {

class RigMachine {
public:
    struct OpenUnit {
        std::u16string mPath;
        win32::HANDLE mHandle;
        protocol::StatusBlock mStatus; // as read when it was opened
    };

    RigMachine(std::FILE* out, const Options& options);
    ~RigMachine();
    RigMachine(const RigMachine&) = delete;
    RigMachine& operator=(const RigMachine&) = delete;

    // 0 when the driver loaded.
    int LoadDriver();
    // 0 when Plug and Play started the unit's functional device.
    int Plug(sim::Unit& unit, const char* name);
    // Lists the unit interfaces and opens each; 0 when a main unit and an
    // expansion unit were opened and their status read.
    int OpenUnits();

    // User-mode calls, in the rig's process.
    bool ReadSettings(win32::HANDLE unit, protocol::SettingsBlock& settings);
    bool ReadStatus(win32::HANDLE unit, protocol::StatusBlock& status);
    bool SetParameter(win32::HANDLE unit, uint32_t id, uint32_t value);

    // The functional device on the unit, while it has one.
    windows::VexaDevice* Device(const sim::Unit& unit) const;

    // How the main unit's stream went through a break: the cycles from now
    // until the stream engine left sync (nullopt: it never did within the
    // grace) and until it was in sync again (nullopt: not within the limit).
    struct Relock {
        std::optional<sim::Cycles> mLost;
        std::optional<sim::Cycles> mLocked;
    };
    Relock AwaitRelock(sim::Cycles grace, sim::Cycles limit);
    // The unit leaves the bus; the process closes its handle when the
    // interface has gone, as a client's removal handler does. 0 when the
    // removal came once the handle was closed.
    // `surpriseRemoved` runs between the surprise removal and the handle's close.
    int Unplug(sim::Unit& unit, const char* name, const std::function<void()>& surpriseRemoved = {});
    // Ends the process and unloads the driver; 0 when every pool tag balanced.
    int Finish();

    machine::Machine& Machine() { return mMachine; }
    sim::VirtualClock& Clock() { return mMachine.Clock(); }
    const std::vector<OpenUnit>& Units() const { return mUnits; }
    win32::HANDLE MainHandle() const { return mMain; }
    win32::HANDLE ExpansionHandle() const { return mExpansion; }

    sim::Unit mMainUnit;
    sim::Unit mExpansionUnit;

private:
    std::FILE* mOut;
    machine::Machine mMachine;
    std::unique_ptr<win32::UserProcess> mProcess;
    std::vector<OpenUnit> mUnits;
    win32::HANDLE mMain = nullptr;
    win32::HANDLE mExpansion = nullptr;
    bool mFinished = false;
};

// Seconds of virtual time.
double Seconds(sim::Cycles cycles);

} // namespace rig
