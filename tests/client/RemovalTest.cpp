// An owner's removal handler as one library operation: the entry's handle
// closed (filed or not), the entry dropped, the set of units marked changed.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

#include <algorithm>
#include <cctype>
#include <optional>

using namespace clienttest;
using client::kNoHandle;

namespace {

// Units 0 and 1 are main units (1 stays unfiled), 2 an expansion unit; the client attached in mode 1.
struct RemovalCase {
    const char* mName;
    std::optional<size_t> mUnit; // the unit whose path is notified; none: a path not open
    // The path is passed in capitals; the capitals case expects it to match all the same.
    bool mOtherCase;
    std::vector<uint32_t> mCommands; // on that unit
    // Handle-map entries expected afterwards: one fewer than the three filed, or all three when
    // the path matches none.
    size_t mEntriesLeft;
};

// Only the filed main unit gets a command on removal; the unfiled main unit's handle is still
// closed, but with no command.
const RemovalCase kRemovalCases[] = {
    {"the filed main unit", 0, false, {protocol::CmdSetPanelAttached}, 2},
    {"the second main unit, never filed", 1, false, {}, 2},
    {"the filed expansion unit", 2, false, {}, 2},
    {"the expansion unit's path in capitals", 2, true, {}, 2},
    {"a path that is not open", std::nullopt, false, {}, 3},
};

class RemovalTest : public ClientFixture {};

} // namespace

TEST_F(RemovalTest, RemovingAPathClosesItsHandleAndDropsItsEntry)
{
    for (const RemovalCase& c : kRemovalCases) {
        SCOPED_TRACE(c.mName);
        // A fresh world for each case.
        ClientWorld world;
        ScriptedMachine& machine = world.mMachine;
        win32::UserProcess& process = world.mProcess;
        RecordingClient& client = world.mClient;
        machine.AddUnit(protocol::kUnitKindMain);
        machine.AddUnit(protocol::kUnitKindMain);
        machine.AddUnit(protocol::kUnitKindExpansion);
        client.mOpenMode = 1;
        world.Enumerate();
        // Cleared so that the removal setting it again is visible.
        client.needUpdate = false;
        machine.ClearRequests();
        // Drops the enumeration's debug lines so only the removal's are counted.
        process.DebugOutput().TakeLines();
        const uint32_t changes = client.mDeviceChangeCount;
        const client::HANDLE mainHandle = client.mMainHandle;
        const client::HANDLE brioHandle = client.mBrioHandleList[0];

        std::string path = c.mUnit ? machine.Path(*c.mUnit) : "\\\\?\\ROOT#NOTHING#0000#{7C586ABB-CFC2-4075-9212-65047BC3CA4C}";
        client.RemoveDevicePath(c.mOtherCase ? Upper(path) : path, "Before remove\n", "After remove\n");

        for (size_t unit = 0; unit < 3; ++unit) {
            const bool removed = c.mUnit == unit;
            // The removed unit's handle is closed even when it was never filed; the others stay
            // open.
            EXPECT_EQ(machine.OpenHandles(unit), removed ? 0u : 1u) << "unit " << unit;
            EXPECT_EQ(machine.CommandsOn(unit), removed ? c.mCommands : std::vector<uint32_t>{}) << "unit " << unit;
        }
        EXPECT_EQ(client.mHandleMap.size(), c.mEntriesLeft);
        EXPECT_EQ(client.mMainHandle, c.mUnit == 0u ? kNoHandle : mainHandle);
        EXPECT_EQ(client.mBrioHandleList[0], c.mUnit == 2u ? kNoHandle : brioHandle);
        // The change count goes up by one even for a path that matched nothing.
        EXPECT_EQ(client.mDeviceChangeCount, changes + 1);
        EXPECT_TRUE(client.needUpdate);
        // Entries remain in every case, so a device is still present.
        EXPECT_TRUE(client.mDevicePresent);

        const std::vector<std::string> lines = process.DebugOutput().Lines();
        const size_t firstDump = 3 + 15;
        // Each dump is one line per entry followed by 15 more; with the caller's two lines,
        // removing one of three entries gives 1 + 18 + 1 + 2 + 15 = 37 lines.
        ASSERT_EQ(lines.size(), 1 + firstDump + 1 + c.mEntriesLeft + 15);
        EXPECT_EQ(lines.front(), "Before remove");
        EXPECT_EQ(lines[1 + firstDump], "After remove");
    }
}

TEST_F(RemovalTest, TheLastEntryGoneLeavesNoDevicePresentAndNoTextMeansNoLines)
{
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    Enumerate();
    mProcess.DebugOutput().TakeLines();
    // Removing the only entry empties the map.
    mClient.RemoveDevicePath(mMachine.Path(0));
    EXPECT_TRUE(mClient.mHandleMap.empty());
    EXPECT_FALSE(mClient.mDevicePresent);
    const std::vector<std::string> lines = mProcess.DebugOutput().Lines();
    // Without caller text there is a 16-line dump of the one entry, then 15 lines with no entries.
    ASSERT_EQ(lines.size(), 16u + 15u) << "no debug text of the caller's";
    EXPECT_EQ(lines.front(), "mHandleMap[0].devname = " + mMachine.Path(0));
    // The expansion slot shows -1 once its handle is gone.
    EXPECT_EQ(lines[16], "mBrioHandleList[0]= -1");
}

TEST_F(RemovalTest, CloseOneHandleLeavesTheInvalidHandleAlone)
{
    FileUnits(0);
    // Closing kNoHandle sends nothing and closes nothing.
    mClient.CloseOneHandle(kNoHandle);
    EXPECT_EQ(mMachine.OpenHandles(mMain), 1u);
    EXPECT_TRUE(mMachine.Requests().empty());
    mClient.CloseOneHandle(mClient.mMainHandle);
    EXPECT_EQ(mMachine.OpenHandles(mMain), 0u);
    // Once its handle is closed, the client no longer reports itself open.
    EXPECT_FALSE(mClient.IsOpen());
}
