// The client library on the machine, with the bus driver loaded on a main
// and an expansion unit: processes that file, poll and follow a removal.
#include "tests/client/support/RecordingClient.h"
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/kernel/PnpManager.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/NotificationQueue.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace clienttest;
using client::kNoHandle;

namespace {

constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;

class OnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
    }

    void Open(RecordingClient& client) { client.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); }

    // Registers the queue for the units' interfaces in the process.
    static void Register(win32::NotificationQueue& queue)
    {
        win32::DEV_BROADCAST_DEVICEINTERFACE filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = win32::DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = windows::GUID_TarroDeviceInterface;
        ASSERT_NE(win32::RegisterDeviceNotification(queue.Handle(), &filter, win32::DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    }

    // Declared first: the units outlive the machine, the machine the processes.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    wintest::DriverMachine mDm;
};

} // namespace

TEST_F(OnTheMachine, AParameterOneProcessSetsIsReportedByTheOthersNextPoll)
{
    win32::UserProcess watcherProcess(mDm.mMachine.Kernel());
    win32::UserProcess setterProcess(mDm.mMachine.Kernel());
    RecordingClient watcher;
    RecordingClient setter;
    watcherProcess.Run([&] {
        Open(watcher);
        EXPECT_TRUE(watcher.IsOpen());
        EXPECT_EQ(watcher.CountBrioUnits(), 1);
        watcher.PollState();
        watcher.PollState();
    });
    watcher.Take();
    setterProcess.Run([&] {
        Open(setter);
        protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, offsetof(protocol::SettingsBlock, mOverloadThreshold), 40};
        uint32_t replyLength = 0;
        EXPECT_EQ(setter.SendCommand(setter.mBrioHandleList[0], protocol::CmdSetParameter, &record, sizeof record, 0, &replyLength), 0u);
    });
    mDm.mMachine.Clock().RunFor(kSettle);
    watcherProcess.Run([&] { watcher.PollState(); });
    const std::vector<Fired> fired = watcher.Take();
    EXPECT_EQ(std::count(fired.begin(), fired.end(), Fired{"OnOverloadThresholdChanged", 40}), 1);
}

TEST_F(OnTheMachine, ADisplayChangeReachesOnDisplayTextW)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    RecordingClient client;
    process.Run([&] {
        Open(client);
        client.PollDisplay();
    });
    client.Take();
    std::u16string text = u"Track 1 \u00e9";
    text.resize(protocol::kDisplayCells, u' ');
    windows::VexaDevice* device = mDm.Device(mMainUnit);
    ASSERT_NE(device, nullptr);
    device->GetSelectedUnit()->OnDisplayChanged(reinterpret_cast<const uint16_t*>(text.data()));
    process.Run([&] { client.PollDisplay(); });
    EXPECT_EQ(client.Take(), (std::vector<Fired>{{"OnDisplayTextW", 0}}));
    ASSERT_EQ(client.mTextsW.size(), 1u);
    EXPECT_EQ(client.mTextsW[0], text);
}

TEST_F(OnTheMachine, UnpluggingAUnitAClientHoldsDeliversItsRemovalAndPluggingItInFilesItAgain)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    win32::NotificationQueue queue(process);
    RecordingClient client;
    process.Run([&] {
        Register(queue);
        Open(client);
    });
    ASSERT_NE(client.mBrioHandleList[0], kNoHandle);
    kernel::DeviceObject* physical = mDm.mMachine.UnitDevice(mExpansionUnit);
    kernel::PnpManager& pnp = mDm.mMachine.Kernel().GetPnp();

    mDm.mMachine.UnplugUnit(mExpansionUnit);
    EXPECT_EQ(pnp.StateOf(physical), kernel::PnpState::SurpriseRemoved) << "removal waits for the client's handle";
    win32::DeviceChange change;
    ASSERT_TRUE(queue.Next(&change));
    EXPECT_EQ(change.mEvent, win32::DBT_DEVICEREMOVECOMPLETE);
    process.Run([&] { client.RemoveDevicePath(change.Interface()->dbcc_name); });
    EXPECT_EQ(client.mBrioHandleList[0], kNoHandle);
    EXPECT_EQ(client.mHandleMap.size(), 1u);
    EXPECT_EQ(pnp.StateOf(physical), kernel::PnpState::Unknown) << "the machine completed the removal";

    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    mDm.mMachine.Clock().RunFor(kSettle);
    ASSERT_TRUE(queue.Next(&change));
    EXPECT_EQ(change.mEvent, win32::DBT_DEVICEARRIVAL);
    process.Run([&] { client.AddDevicePath(change.Interface()->dbcc_name); });
    EXPECT_NE(client.mBrioHandleList[0], kNoHandle);
    EXPECT_EQ(client.mHandleMap.size(), 2u);
    EXPECT_FALSE(queue.Next(&change));

    process.Exit();
    EXPECT_TRUE(mDm.UnloadBalanced());
}
