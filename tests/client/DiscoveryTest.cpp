// Finding the units: every present interface opened once, whatever the
// letter case of its path; ten tries 200 ms apart; enumeration failures skip
// only what they concern.
#include "tests/client/support/ClientFixture.h"

#include "client/TarroWinDriverInterface.h"
#include "platform/win32/Types.h"

#include <algorithm>
#include <cctype>

using namespace clienttest;
using client::kNoHandle;

namespace {

// Expressed in simulated cycles, so the clock's advance can be compared exactly with a whole
// number of waits.
constexpr sim::Cycles kTwoHundredMilliseconds = sim::CyclesFromMilliseconds(200);

class DiscoveryTest : public ClientFixture {};

} // namespace

TEST_F(DiscoveryTest, EnumeratingAgainOpensNothingNewWhateverTheCase)
{
    // The stored paths are upper-cased and then offered again in upper case, and no entry or
    // handle may be added. So the path match ignores letter case, and the change count stays at
    // the two first filings.
    mMachine.AddUnit(protocol::kUnitKindMain);
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    Enumerate();
    ASSERT_EQ(mClient.mHandleMap.size(), 2u);
    for (client::handleMapStruct& entry : mClient.mHandleMap) {
        entry.devname = Upper(entry.devname);
    }
    // Cleared so that any status read from a second filing would show up in Requests.
    mMachine.ClearRequests();
    Enumerate();
    mClient.AddDevicePath(Upper(mMachine.Path(0)));
    EXPECT_EQ(mClient.mHandleMap.size(), 2u);
    EXPECT_EQ(mMachine.Creates(0), 1u);
    EXPECT_EQ(mMachine.Creates(1), 1u);
    EXPECT_TRUE(mMachine.Requests().empty());
    EXPECT_EQ(mClient.mDeviceChangeCount, 2u);
}

TEST_F(DiscoveryTest, TenRefusedOpensCostTwoSecondsAndLeaveNoTrace)
{
    const size_t unit = mMachine.AddUnit(protocol::kUnitKindMain);
    // Every refusal, the last one included, is followed by one 200 ms wait. Ten refusals cost ten
    // waits, and the unit is then dropped with no entry, no filing and no "After add" line.
    mMachine.Unit(unit).mRefusedCreates = 10;
    const sim::Cycles before = mMachine.mClock.Now();
    Enumerate();
    EXPECT_EQ(mMachine.mClock.Now() - before, 10 * kTwoHundredMilliseconds);
    EXPECT_TRUE(mClient.mHandleMap.empty());
    EXPECT_EQ(mClient.mDeviceChangeCount, 0u);
    EXPECT_FALSE(mClient.needUpdate);
    EXPECT_FALSE(mClient.mDevicePresent);
    const std::vector<std::string> lines = mProcess.DebugOutput().Lines();
    EXPECT_EQ(lines.front(), "Before add");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "After add"), 0);
}

TEST_F(DiscoveryTest, NineRefusedOpensThenOneThatWorksFilesTheUnit)
{
    const size_t unit = mMachine.AddUnit(protocol::kUnitKindMain);
    // Nine refusals cost nine waits, and the tenth try opens. The single main unit is then filed
    // as the main handle and both flags are set.
    mMachine.Unit(unit).mRefusedCreates = 9;
    const sim::Cycles before = mMachine.mClock.Now();
    Enumerate();
    EXPECT_EQ(mMachine.mClock.Now() - before, 9 * kTwoHundredMilliseconds);
    ASSERT_EQ(mClient.mHandleMap.size(), 1u);
    EXPECT_EQ(mClient.mMainHandle, mClient.mHandleMap.front().handle);
    EXPECT_TRUE(mClient.needUpdate);
    EXPECT_TRUE(mClient.mDevicePresent);
}

TEST_F(DiscoveryTest, NoSetOpensNothing)
{
    mMachine.AddUnit(protocol::kUnitKindMain);
    // Without a device information set no interface is listed, so no create ever reaches the unit.
    mProcess.SetupFaults().mNoClassSet = true;
    Enumerate();
    EXPECT_TRUE(mClient.mHandleMap.empty());
    EXPECT_EQ(mMachine.Creates(0), 0u);
}

TEST_F(DiscoveryTest, ADetailThatFailsSkipsOnlyItsInterface)
{
    for (size_t i = 0; i < 3; ++i) {
        mMachine.AddUnit(protocol::kUnitKindExpansion);
    }
    // The second interface's detail fails. The first and third are still opened and kept in order,
    // and the second is never created.
    mProcess.SetupFaults().mDetailFailsAt = 1;
    Enumerate();
    ASSERT_EQ(mClient.mHandleMap.size(), 2u);
    EXPECT_EQ(mClient.mHandleMap.front().devname, mMachine.Path(0));
    EXPECT_EQ(mClient.mHandleMap.back().devname, mMachine.Path(2));
    EXPECT_EQ(mMachine.Creates(1), 0u);
}

TEST_F(DiscoveryTest, TheDumpShowsEveryPathAndEveryExpansionEntry)
{
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    // TakeLines empties the debug output, so only the lines from this one AddDevicePath are
    // counted.
    mProcess.DebugOutput().TakeLines();
    mClient.AddDevicePath(mMachine.Path(0));
    const std::vector<std::string> lines = mProcess.DebugOutput().Lines();
    // The lines are one "Before add", the 15 expansion entries, "After add", one line per map
    // entry (here one), then the 15 entries again. A free entry prints -1 and a filed one prints
    // its handle as an integer.
    ASSERT_EQ(lines.size(), 1u + 15u + 1u + 1u + 15u);
    EXPECT_EQ(lines[0], "Before add");
    EXPECT_EQ(lines[1], "mBrioHandleList[0]= -1");
    EXPECT_EQ(lines[16], "After add");
    EXPECT_EQ(lines[17], "mHandleMap[0].devname = " + mMachine.Path(0));
    EXPECT_EQ(lines[18], "mBrioHandleList[0]= " + std::to_string(reinterpret_cast<intptr_t>(mClient.mBrioHandleList[0])));
    EXPECT_EQ(lines[32], "mBrioHandleList[14]= -1");
}

TEST_F(DiscoveryTest, OpeningByIndexGivesTheHandleOrTheStepsError)
{
    mMachine.AddUnit(protocol::kUnitKindMain);
    const size_t refusing = mMachine.AddUnit(protocol::kUnitKindMain);
    mMachine.Unit(refusing).mRefusedCreates = 1;
    struct Case {
        uint32_t mIndex;
        bool mOpens;
        win32::DWORD mError;
    };
    // Index 1's unit refuses one create and reports ERROR_NOT_READY. Index 2 is past the last
    // interface and reports ERROR_NO_MORE_ITEMS.
    const Case cases[] = {
        {0, true, win32::ERROR_SUCCESS},
        {1, false, win32::ERROR_NOT_READY},
        {2, false, win32::ERROR_NO_MORE_ITEMS},
    };
    for (const Case& c : cases) {
        // Preset to a value no case expects, to show that the call writes the error in every case.
        win32::DWORD error = 12345;
        const client::HANDLE handle = client::OpenDeviceInterfaceByIndex(windows::GUID_TarroDeviceInterface, c.mIndex, &error);
        EXPECT_EQ(handle != kNoHandle, c.mOpens) << "index " << c.mIndex;
        EXPECT_EQ(error, c.mError) << "index " << c.mIndex;
    }
    // The handle opened for index 0 is not closed by the call.
    EXPECT_EQ(mMachine.OpenHandles(0), 1u) << "the handle is the caller's";
    mProcess.SetupFaults().mNoClassSet = true;
    win32::DWORD error = 0;
    EXPECT_EQ(client::OpenDeviceInterfaceByIndex(windows::GUID_TarroDeviceInterface, 0, &error), kNoHandle);
    EXPECT_EQ(error, win32::ERROR_GEN_FAILURE);
}
