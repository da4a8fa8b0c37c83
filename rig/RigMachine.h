#pragma once
// The machine the rig's main scenarios run on: the bus driver loaded, a main
// unit and an expansion unit to plug in, and a user-mode process whose
// client-library owner files the units, polls them and follows their
// removal, as the control panel would; a second process changes parameters.
// The expansion unit's handle is the owner's first expansion entry, a main
// unit's its main handle.

#include "rig/Options.h"
#include "rig/RigClient.h"
#include "rig/VirtualSeconds.h"

#include "busdriver/windows/VexaDevice.h"
#include "rig/wdmclient/WdmTestClient.h"
#include "protocol/DisplayText.h"

#include "platform/machine/Machine.h"
#include "platform/win32/NotificationQueue.h"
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
    RigMachine(std::FILE* out, const Options& options);
    ~RigMachine();
    RigMachine(const RigMachine&) = delete;
    RigMachine& operator=(const RigMachine&) = delete;

    // 0 when the driver loaded.
    int LoadDriver();
    // The WDM test client, bound to every audio child device from now on; 0 when it loaded.
    int LoadWdmClient();
    // VexaWdm, bound to every audio child device from now on; 0 when it loaded.
    int LoadWdmDriver();
    wdmclient::WdmTestClient* WdmClient(const sim::Unit& unit) const;
    // 0 when Plug and Play started the unit's functional device.
    int Plug(sim::Unit& unit, const char* name);
    // The driver loaded, then the main unit and the expansion unit plugged:
    // how most scenarios start; 0 when all three came up.
    int LoadDriverAndPlugUnits();
    // The owner's process opens every unit interface through the library and
    // polls once; 0 when a main unit and an expansion unit were filed.
    int OpenUnits();
    // The owner polls; the callbacks are printed. Their count.
    uint32_t Poll(const char* why);

    // The library's reads, in the owner's process.
    bool ReadSettings(win32::HANDLE unit, protocol::SettingsBlock& settings);
    bool ReadStatus(win32::HANDLE unit, protocol::StatusBlock& status);
    // SetParameter from a second process, on the units it files itself.
    bool SetParameter(uint32_t id, uint32_t value);
    // Command 12 from the owner: the panel attached or not.
    bool SetPanelAttached(win32::HANDLE unit, uint32_t attached);
    // The owner writes the main unit's mapping register.
    bool WriteMidiMapping(uint32_t word);
    const RigClient* Owner() const { return mClient.get(); }
    // The owner follows the device notifications queued so far.
    void FollowNotifications();
    // Command 15 from the owner: the selected unit's display text.
    bool ReadDisplayText(win32::HANDLE unit, protocol::DisplayText& text);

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
    // The unit leaves the bus; the owner closes its handle on the removal
    // notification. 0 when the removal came once the handle was closed.
    // `surpriseRemoved` runs between the surprise removal and the handle's close.
    int Unplug(sim::Unit& unit, const char* name, const std::function<void()>& surpriseRemoved = {});
    // Ends the process and unloads the driver; 0 when every pool tag balanced.
    int Finish();

    machine::Machine& Machine() { return mMachine; }
    sim::VirtualClock& Clock() { return mMachine.Clock(); }
    win32::HANDLE MainHandle() const { return mClient ? mClient->mMainHandle : client::kNoHandle; }
    win32::HANDLE ExpansionHandle() const { return mClient ? mClient->mBrioHandleList[0] : client::kNoHandle; }
    // The main unit's path as the owner opened it ("" when none).
    std::string MainPath() const { return mClient ? mClient->PathOf(MainHandle()) : std::string(); }

    sim::Unit mMainUnit;
    sim::Unit mExpansionUnit;
    // A main unit whose hardware version selects surface layout B, plugged
    // in once the first has left.
    sim::Unit mLayoutBUnit;

private:
    std::FILE* mOut;
    machine::Machine mMachine;
    // Prints what the owner's process wrote as debug output since the last
    // time, leaving out the free expansion entries of its dumps.
    void PrintDebugOutput();

    // Each process ends after its objects.
    std::unique_ptr<win32::UserProcess> mProcess;
    std::unique_ptr<win32::NotificationQueue> mQueue;
    std::unique_ptr<RigClient> mClient;
    std::unique_ptr<win32::UserProcess> mSetterProcess;
    std::unique_ptr<RigClient> mSetter;
    kernel::DriverObject* mWdmClientDriver = nullptr;
    bool mFinished = false;
};

} // namespace rig
