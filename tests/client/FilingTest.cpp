// Filing of the handles that enumeration opens, by the kind each unit's
// status reports; the first contact with a main unit.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

#include <optional>

using namespace clienttest;
using client::HANDLE;
using client::kNoHandle;

namespace {

// How a unit's status read behaves in a case: normally, failing, or answering with a foreign tag.
enum class StatusRead : uint8_t { Ok, Fails, WrongTag };
// Where the unit's handle must end up: the main handle, the next expansion entry, or only the
// handle map.
enum class Where : uint8_t { Main, Brio, Unfiled };

struct UnitRow {
    uint8_t mKind;
    StatusRead mRead;
    Where mWhere;
    // The command codes the unit must receive during enumeration, in order. A main unit that gets
    // filed receives two in these cases; every other unit receives one.
    std::vector<uint32_t> mCommands;
};

struct FilingCase {
    const char* mName;
    std::vector<UnitRow> mUnits;
    // The expected mDeviceChangeCount, which in every case equals the number of units filed.
    uint32_t mDeviceChanges;
};

std::vector<UnitRow> SixteenExpansionUnits()
{
    // Fifteen expansion units fill all 15 entries of mBrioHandleList. The sixteenth has nowhere to
    // go, so it stays open but unfiled.
    std::vector<UnitRow> units(15, UnitRow{protocol::kUnitKindExpansion, StatusRead::Ok, Where::Brio, {3}});
    units.push_back({protocol::kUnitKindExpansion, StatusRead::Ok, Where::Unfiled, {3}});
    return units;
}

const FilingCase kFilingCases[] = {
    {"two main units: the first enumerated is filed, the second gets its status read only",
     {{protocol::kUnitKindMain, StatusRead::Ok, Where::Main, {3, 3}}, {protocol::kUnitKindMain, StatusRead::Ok, Where::Unfiled, {3}}},
     1},
    {"sixteen expansion units: the sixteenth stays unfiled", SixteenExpansionUnits(), 15},
    {"a unit of kind 3", {{3, StatusRead::Ok, Where::Unfiled, {3}}}, 0},
    {"a status with the wrong tag", {{protocol::kUnitKindMain, StatusRead::WrongTag, Where::Unfiled, {3}}}, 0},
    {"a status read that fails", {{protocol::kUnitKindMain, StatusRead::Fails, Where::Unfiled, {3}}}, 0},
    {"an expansion unit before the main unit",
     {{protocol::kUnitKindExpansion, StatusRead::Ok, Where::Brio, {3}}, {protocol::kUnitKindMain, StatusRead::Ok, Where::Main, {3, 3}}},
     2},
};

class FilingTest : public ClientFixture {};

} // namespace

TEST_F(FilingTest, EachOpenedHandleIsFiledByItsUnitKindOrLeftOpenUnfiled)
{
    for (const FilingCase& c : kFilingCases) {
        SCOPED_TRACE(c.mName);
        // A fresh world for each case, so units, handles and counters from one case never reach
        // the next.
        ClientWorld world;
        ScriptedMachine& machine = world.mMachine;
        RecordingClient& client = world.mClient;
        for (const UnitRow& unit : c.mUnits) {
            const size_t index = machine.AddUnit(unit.mKind);
            if (unit.mRead == StatusRead::Fails) {
                // An entry for the command in mFaults, even an empty one, makes this unit's status
                // read fail.
                machine.Unit(index).mFaults[protocol::CmdReadStatus] = {};
            } else if (unit.mRead == StatusRead::WrongTag) {
                machine.Unit(index).mStatus.mTag = 0x12345678;
            }
        }
        world.Enumerate();

        // Unfiled handles are kept open in the map too, so its size matches the unit count
        // whatever the filing.
        ASSERT_EQ(client.mHandleMap.size(), c.mUnits.size()) << "every unit stays open";
        auto entry = client.mHandleMap.begin();
        uint32_t brio = 0;
        for (size_t i = 0; i < c.mUnits.size(); ++i, ++entry) {
            SCOPED_TRACE("unit " + std::to_string(i));
            EXPECT_EQ(entry->devname, machine.Path(i));
            EXPECT_EQ(machine.OpenHandles(i), 1u);
            EXPECT_EQ(machine.CommandsOn(i), c.mUnits[i].mCommands);
            switch (c.mUnits[i].mWhere) {
            case Where::Main: EXPECT_EQ(client.mMainHandle, entry->handle); break;
            // Expansion entries are taken in enumeration order; brio counts how many this case has
            // filed so far.
            case Where::Brio: EXPECT_EQ(client.mBrioHandleList[brio++], entry->handle); break;
            case Where::Unfiled: EXPECT_FALSE(client.IsFiled(entry->handle)); break;
            }
        }
        for (; brio < client::kBrioHandles; ++brio) {
            EXPECT_EQ(client.mBrioHandleList[brio], kNoHandle);
        }
        EXPECT_EQ(client.mDeviceChangeCount, c.mDeviceChanges);
        // Both flags are set whenever enumeration opened something, even when nothing was filed,
        // as in the kind-3 case.
        EXPECT_TRUE(client.needUpdate);
        EXPECT_TRUE(client.mDevicePresent);
    }
}

TEST_F(FilingTest, NoHandleIsNeverFiled)
{
    // IsFiled must reject kNoHandle both before any filing and once free expansion entries hold
    // kNoHandle, so an empty entry never matches.
    EXPECT_FALSE(mClient.IsFiled(kNoHandle)) << "no unit filed";
    FileUnits(1);
    ASSERT_NE(mClient.mMainHandle, kNoHandle);
    ASSERT_EQ(mClient.mBrioHandleList[1], kNoHandle);
    EXPECT_FALSE(mClient.IsFiled(kNoHandle)) << "free expansion entries";
    EXPECT_TRUE(mClient.IsFiled(mClient.mBrioHandleList[0]));
}

TEST_F(FilingTest, AnExpansionUnitsStatusIsKeptByItsEntry)
{
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    const size_t second = mMachine.AddUnit(protocol::kUnitKindExpansion);
    // The second expansion unit's serial lands in entry 1 of mBrioStatus, not in mStatus. With no
    // main unit, mStatus stays zeroed.
    mMachine.Unit(second).mStatus.mSerial = 42;
    Enumerate();
    EXPECT_EQ(mClient.mBrioStatus[1].mSerial, 42u);
    EXPECT_EQ(mClient.mStatus.mTag, 0u) << "mStatus is the main unit's";
}

TEST_F(FilingTest, AttachingInModeOneTellsThePanelIsAttachedAfterFiling)
{
    mMain = mMachine.AddUnit(protocol::kUnitKindMain);
    mMachine.Unit(mMain).mStatus.mPanelToggleCount = 5;
    mClient.mOpenMode = 1;
    Enumerate();
    // In mode 1, the client sends CmdSetPanelAttached after the two status reads, and this sets
    // the unit's attached flag to 1.
    EXPECT_EQ(mMachine.CommandsOn(mMain), (std::vector<uint32_t>{protocol::CmdReadStatus, protocol::CmdReadStatus,
                                                                 protocol::CmdSetPanelAttached}));
    EXPECT_EQ(mMachine.Unit(mMain).mPanelAttached, 1u);
    EXPECT_EQ(mClient.mAttachMode, 1);

    mClient.PollState();
    for (const Fired& fired : mClient.mFired) {
        // The toggle count of 5 read at attach time counts as the starting point, so the first
        // poll fires no toggle.
        EXPECT_NE(fired.mName, "OnPanelToggle") << "a toggle count from before the attach is no key press";
    }
    mClient.Take();
    mMachine.Unit(mMain).mStatus.mPanelToggleCount = 6;
    // The toggle count moves from 5 to 6 together with the change counter, and the next poll fires
    // exactly one OnPanelToggle, with 0.
    ++mMachine.Unit(mMain).mChangeCounter;
    mClient.PollState();
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnPanelToggle", 0}}));
}

TEST_F(FilingTest, ModeZeroNeverSendsCommandTwelve)
{
    FileUnits(1, 0);
    mClient.CloseAllDevices();
    // No request in the whole session, filing or closing, is the attach command, yet the main
    // handle still ends up closed.
    for (const Request& request : mMachine.Requests()) {
        EXPECT_NE(request.mCommand, protocol::CmdSetPanelAttached);
    }
    EXPECT_EQ(mMachine.OpenHandles(mMain), 0u);
}

TEST_F(FilingTest, ClosingTheMainUnitInModeOneTellsTheDetachFirstAndIgnoresItsFailure)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "command 12 fails" : "command 12 succeeds");
        ClientWorld world;
        ScriptedMachine& machine = world.mMachine;
        RecordingClient& client = world.mClient;
        const size_t main = machine.AddUnit(protocol::kUnitKindMain);
        client.mOpenMode = 1;
        world.Enumerate();
        machine.ClearRequests();
        if (fails) {
            // An empty fault entry makes the detach command fail; the close must still return 0
            // and close the handle.
            machine.Unit(main).mFaults[protocol::CmdSetPanelAttached] = {};
        }
        EXPECT_EQ(client.CloseMainDevice(), 0);
        EXPECT_EQ(machine.CommandsOn(main), std::vector<uint32_t>{protocol::CmdSetPanelAttached});
        // The detach is the attach command sent with four zero input bytes.
        EXPECT_EQ(machine.Requests().at(0).mInput, (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(machine.OpenHandles(main), 0u);
        EXPECT_EQ(client.mMainHandle, kNoHandle);
        EXPECT_FALSE(client.IsOpen());
    }
}

TEST_F(FilingTest, CloseDeviceClosesOnlyFiledHandlesAndLeavesTheMapAlone)
{
    mMachine.AddUnit(protocol::kUnitKindMain);
    const size_t second = mMachine.AddUnit(protocol::kUnitKindMain);
    const size_t brio = mMachine.AddUnit(protocol::kUnitKindExpansion);
    Enumerate();
    // The second main unit was opened but not filed. CloseDevice refuses it with 99 and leaves it
    // open.
    const HANDLE unfiled = std::next(mClient.mHandleMap.begin())->handle;
    EXPECT_EQ(mClient.CloseDevice(unfiled), 99);
    EXPECT_EQ(mMachine.OpenHandles(second), 1u);
    EXPECT_EQ(mClient.CloseDevice(mClient.mBrioHandleList[0]), 0);
    EXPECT_EQ(mMachine.OpenHandles(brio), 0u);
    EXPECT_EQ(mClient.mBrioHandleList[0], kNoHandle);
    // Closing never removes map entries, so all three remain, including the closed expansion
    // handle.
    EXPECT_EQ(mClient.mHandleMap.size(), 3u);
}
