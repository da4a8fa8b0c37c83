/*
 * Tests the driver's table of plugged units. It covers slot numbers, unit count and the single
 * selection as units plug and unplug, and the notifications each change sends. It also covers
 * units that stay outside the table (a second main unit, a seventeenth unit) and how they come in,
 * lookup by serial, and the settings a new main unit takes. The rest covers surface events, the
 * panel key count and display changes, and keeping one selection while another thread selects.
 * CoreMachine holds one driver and its devices, and Seen reads a device's index, count and
 * selection from its status for comparison.
 */
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"

#include "protocol/BrioRecord.h"
#include "protocol/DeviceCommands.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// Index, count and selection of a device as its status shows them.
struct Seen {
    // The values as the device's status reports them. The defaulted equality lets EXPECT_EQ
    // compare a whole Seen.
    uint8_t index, count, selected;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen SeenIn(const TestPlatformDevice& device)
{
    return {device.Status().mUnitIndex, device.Status().mUnitCount, device.Status().mSelected};
}

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{index " << int(s.index) << ", count " << int(s.count) << ", selected " << int(s.selected) << "}";
}

} // namespace

// Slot 0 is held for a main unit. An expansion unit plugged first takes slot 1 but is still
// selected.
TEST(UnitTable, SlotsCountsAndSelectionFollowPlugAndUnplug)
{
    CoreMachine machine;
    TestPlatformDevice& e1 = machine.AddExpansionUnit(11);
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e2 = machine.AddExpansionUnit(12);
    TestPlatformDevice& e3 = machine.AddExpansionUnit(13);

    // An expansion unit with no main unit present takes the selection.
    ASSERT_EQ(e1.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(e1), (Seen{1, 1, 1}));

    // A main unit takes it from there; both are told.
    const uint32_t e1Changes = e1.StatusChangeCount();
    const uint32_t revision = machine.mDriver.DisplayRevision();
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(main), (Seen{0, 2, 1}));
    EXPECT_EQ(SeenIn(e1), (Seen{1, 2, 0}));
    // Moving the selection counts as a status change on e1 and raises the driver's display
    // revision. The main unit's own revision then equals the driver's.
    EXPECT_GT(e1.StatusChangeCount(), e1Changes);
    EXPECT_GT(machine.mDriver.DisplayRevision(), revision);
    EXPECT_EQ(main.UnitDisplayRevision(), machine.mDriver.DisplayRevision());

    // An expansion unit plugged while a main unit is present does not.
    ASSERT_EQ(e2.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(e2), (Seen{2, 3, 0}));
    EXPECT_EQ(SeenIn(main), (Seen{0, 3, 1}));
    EXPECT_EQ(SeenIn(e1), (Seen{1, 3, 0}));

    // A freed slot is the next one taken; the others keep theirs.
    e1.HandleUnPlug();
    EXPECT_EQ(SeenIn(e2), (Seen{2, 2, 0}));
    ASSERT_EQ(e3.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(e3), (Seen{1, 3, 0}));

    // Unplugging the selected unit hands the selection to the lowest slot.
    main.HandleUnPlug();
    EXPECT_EQ(SeenIn(main).selected, 0);
    EXPECT_EQ(SeenIn(e3), (Seen{1, 2, 1}));
    EXPECT_EQ(SeenIn(e2), (Seen{2, 2, 0}));
    EXPECT_EQ(e2.GetSelectedUnit(), &e3);

    // The last unit leaves nobody selected.
    e3.HandleUnPlug();
    EXPECT_EQ(SeenIn(e2), (Seen{2, 1, 1}));
    e2.HandleUnPlug();
    EXPECT_EQ(SeenIn(e2).selected, 0);
    // With the table empty, GetSelectedUnit on e2 returns e2 itself.
    EXPECT_EQ(e2.GetSelectedUnit(), &e2);
    EXPECT_EQ(e2.Status().mPresent, 0);
}

// Unplugging e1 raises the list count by exactly one on both the leaving unit and the staying one.
// Both see a status change, and serial 21 is no longer found.
TEST(UnitTable, UnplugRaisesTheListCountOfEveryUnitAndNotifiesTheRest)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e1 = machine.AddExpansionUnit(21);
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(e1.HandlePlugIn(), 0u);
    const uint32_t mainList = main.BrioListChangeCount(), mainChanges = main.StatusChangeCount();
    const uint32_t e1List = e1.BrioListChangeCount(), e1Changes = e1.StatusChangeCount();
    e1.HandleUnPlug();
    EXPECT_EQ(main.BrioListChangeCount(), mainList + 1);
    EXPECT_GT(main.StatusChangeCount(), mainChanges);
    EXPECT_EQ(e1.BrioListChangeCount(), e1List + 1);
    EXPECT_GT(e1.StatusChangeCount(), e1Changes);
    EXPECT_EQ(main.Status().mUnitCount, 1);
    EXPECT_EQ(e1.FindUnitBySerial(21), nullptr);
}

TEST(UnitTable, SecondMainUnitRunsOutsideTheTableAndLeavesTheSelectionAlone)
{
    CoreMachine machine;
    TestPlatformDevice& first = machine.AddMainUnit(0x100);
    TestPlatformDevice& e1 = machine.AddExpansionUnit(31);
    TestPlatformDevice& second = machine.AddMainUnit(0x200);
    ASSERT_EQ(first.HandlePlugIn(), 0u);
    ASSERT_EQ(e1.HandlePlugIn(), 0u);
    const uint32_t revision = machine.mDriver.DisplayRevision();

    // The second main unit is plugged but has no slot, count or selection. The first is unchanged
    // and the display revision does not move.
    ASSERT_EQ(second.HandlePlugIn(), 0u);
    EXPECT_TRUE(second.IsPlugged());
    EXPECT_EQ(SeenIn(second), (Seen{0, 0, 0}));
    EXPECT_EQ(SeenIn(first), (Seen{0, 2, 1}));
    EXPECT_EQ(machine.mDriver.DisplayRevision(), revision);

    // A surface select on the unit outside the table changes nothing either.
    second.OnUnitEvent(core::kUnitEventSelect, 0);
    EXPECT_EQ(SeenIn(first).selected, 1);
    EXPECT_EQ(SeenIn(second).selected, 0);
    EXPECT_EQ(second.GetSelectedUnit(), &first);

    // It leaves by identity: the first main unit keeps slot 0.
    second.HandleUnPlug();
    EXPECT_EQ(SeenIn(first), (Seen{0, 2, 1}));
    EXPECT_EQ(e1.GetSelectedUnit(), &first);
    first.HandleUnPlug();
    EXPECT_EQ(SeenIn(e1), (Seen{1, 1, 1}));
}

// A main unit and 15 expansion units fill 16 slots. The next expansion unit stays outside like a
// second main unit: all zeros, not counted and not found by serial.
TEST(UnitTable, SixteenthExpansionUnitIsTreatedLikeASecondMainUnit)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    for (uint32_t serial = 1; serial <= 15; ++serial) {
        ASSERT_EQ(machine.AddExpansionUnit(serial).HandlePlugIn(), 0u);
    }
    EXPECT_EQ(main.Status().mUnitCount, 16);
    TestPlatformDevice& extra = machine.AddExpansionUnit(99);
    ASSERT_EQ(extra.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(extra), (Seen{0, 0, 0}));
    EXPECT_EQ(main.Status().mUnitCount, 16);
    EXPECT_EQ(main.FindUnitBySerial(99), nullptr);
    EXPECT_EQ(SeenIn(main).selected, 1);
}

TEST(UnitTable, ASecondMainUnitTakesSlotZeroWhenItFreesWithTheSelectionAndTheFirstUnitsSettings)
{
    CoreMachine machine;
    TestPlatformDevice& first = machine.AddMainUnit(0x100);
    TestPlatformDevice& e1 = machine.AddExpansionUnit(31);
    TestPlatformDevice& second = machine.AddMainUnit(0x200);
    for (TestPlatformDevice* device : {&first, &e1, &second}) {
        ASSERT_EQ(device->HandlePlugIn(), 0u);
    }
    // e1 stores a rate different from the second unit's own, so the check below can tell which
    // rate was kept.
    const uint32_t ownRate = second.StoredSettings().mSampleRate;
    e1.StoreParameter(offsetof(protocol::SettingsBlock, mLatency), 6);
    e1.StoreParameter(offsetof(protocol::SettingsBlock, mSampleRate), ownRate == 96000 ? 48000 : 96000);
    const uint32_t secondList = second.BrioListChangeCount();

    // The first unit leaving frees slot 0 for the waiting second main unit. It takes slot 0 and
    // the selection, and its list count rises.
    first.HandleUnPlug();
    EXPECT_EQ(SeenIn(second), (Seen{0, 2, 1}));
    EXPECT_EQ(SeenIn(e1), (Seen{1, 2, 0}));
    EXPECT_EQ(e1.GetSelectedUnit(), &second);
    EXPECT_GT(second.BrioListChangeCount(), secondList);
    // The block of the first unit present, but the rate its own unit reported.
    EXPECT_EQ(second.StoredSettings().mLatency, 6u);
    EXPECT_EQ(second.WorkingSettings().mLatency, 6u);
    EXPECT_EQ(second.StoredSettings().mSampleRate, ownRate);

    second.HandleUnPlug();
    EXPECT_EQ(SeenIn(e1), (Seen{1, 1, 1}));
}

TEST(UnitTable, UnitsWaitingForASlotKeepDistinctSerialsAndComeInInPlugOrder)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    std::vector<TestPlatformDevice*> expansions;
    for (uint32_t serial = 1; serial <= 15; ++serial) {
        expansions.push_back(&machine.AddExpansionUnit(serial));
        ASSERT_EQ(expansions.back()->HandlePlugIn(), 0u);
    }
    // Both of these units wait outside the table. Plugging a duplicate serial gives the later unit
    // 100, so the serials stay distinct.
    TestPlatformDevice& a = machine.AddExpansionUnit(99);
    TestPlatformDevice& b = machine.AddExpansionUnit(99);
    ASSERT_EQ(a.HandlePlugIn(), 0u);
    ASSERT_EQ(b.HandlePlugIn(), 0u);
    EXPECT_EQ(a.Serial(), 99u);
    EXPECT_EQ(b.Serial(), 100u);

    // Expansion serial k sits in slot k. Freeing slot 3 lets a in first, because it was plugged
    // first, and b keeps waiting at index 0 until slot 5 frees.
    expansions[2]->HandleUnPlug();
    EXPECT_EQ(SeenIn(a).index, 3);
    EXPECT_EQ(SeenIn(b).index, 0);
    expansions[4]->HandleUnPlug();
    EXPECT_EQ(SeenIn(b).index, 5);
    EXPECT_EQ(main.FindUnitBySerial(99), &a);
    EXPECT_EQ(main.FindUnitBySerial(100), &b);

    const IoctlReply reply = SendCommand(main, CmdReadBrioList, nullptr, 0, sizeof(BrioList));
    ASSERT_EQ(reply.mOut.size(), sizeof(BrioList));
    BrioList list;
    std::memcpy(&list, reply.mOut.data(), sizeof list);
    std::vector<uint32_t> serials;
    // Records with serial 0 are empty and skipped. The list is sorted, so slot order is not
    // checked, only which serials are present.
    for (const BrioRecord& record : list.mRecords) {
        if (record.mSerial != 0) {
            serials.push_back(record.mSerial);
        }
    }
    std::sort(serials.begin(), serials.end());
    // Serials 3 and 5 have left, and 99 and 100 have come in.
    EXPECT_EQ(serials, (std::vector<uint32_t>{1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 99, 100}));
}

TEST(UnitTable, LookupBySerialFindsExpansionUnitsOnly)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e1 = machine.AddExpansionUnit(41);
    TestPlatformDevice& e2 = machine.AddExpansionUnit(42);
    for (TestPlatformDevice* device : {&main, &e1, &e2}) {
        ASSERT_EQ(device->HandlePlugIn(), 0u);
    }
    const struct {
        uint32_t serial;
        TestPlatformDevice* found;
    } cases[] = {{41, &e1}, {42, &e2}, {0, nullptr}, {43, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(main.FindUnitBySerial(c.serial), c.found) << c.serial;
    }
}

TEST(UnitTable, DriversAreIndependent)
{
    // Each CoreMachine has its own driver, so both main units take slot 0 with a count of 1.
    CoreMachine a, b;
    TestPlatformDevice& mainA = a.AddMainUnit();
    TestPlatformDevice& mainB = b.AddMainUnit();
    ASSERT_EQ(mainA.HandlePlugIn(), 0u);
    ASSERT_EQ(mainB.HandlePlugIn(), 0u);
    EXPECT_EQ(SeenIn(mainA), (Seen{0, 1, 1}));
    EXPECT_EQ(SeenIn(mainB), (Seen{0, 1, 1}));
}

TEST(SurfaceEvents, SelectPanelKeyAndDisplay)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e1 = machine.AddExpansionUnit(51);
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(e1.HandlePlugIn(), 0u);

    // Calling the callback the unit was given moves the selection from main to e1.
    e1.Callbacks().mOnUnitEvent(e1.Callbacks().mDevice, core::kUnitEventSelect, 0);
    EXPECT_EQ(SeenIn(e1).selected, 1);
    EXPECT_EQ(SeenIn(main).selected, 0);
    const uint32_t revision = machine.mDriver.DisplayRevision();
    e1.SelectUnit();
    EXPECT_EQ(machine.mDriver.DisplayRevision(), revision) << "selecting the selected unit is no change";

    // The panel key counts only while a panel is attached; the count wraps.
    const struct {
        uint32_t attached;
        uint16_t kind, value;
        uint8_t toggles;
    } keys[] = {{0, 3, 1, 0}, {1, 3, 1, 1}, {1, 3, 0, 1}, {1, 5, 1, 1}, {1, 3, 1, 2}};
    for (const auto& k : keys) {
        main.SetPanelAttached(k.attached);
        main.OnUnitEvent(k.kind, k.value);
        EXPECT_EQ(main.Status().mPanelToggleCount, k.toggles);
    }
    // 254 more presses from 2 reach 256, which the count shows as 0, so it wraps at 8 bits.
    for (int i = 0; i < 254; ++i) {
        main.OnUnitEvent(3, 1);
    }
    EXPECT_EQ(main.Status().mPanelToggleCount, 0);

    const uint16_t cells[110] = {'V', 'e', 'x', 'a'};
    const uint32_t own = main.UnitDisplayRevision(), driver = machine.mDriver.DisplayRevision();
    // A display change raises both the unit's and the driver's display revision by exactly one.
    main.Callbacks().mOnDisplayChanged(main.Callbacks().mDevice, cells);
    EXPECT_EQ(main.UnitDisplayRevision(), own + 1);
    EXPECT_EQ(machine.mDriver.DisplayRevision(), driver + 1);
    EXPECT_EQ(main.DisplayCells(), cells);
}

TEST(UnitTable, SelectionStaysSingleWhileUnitsComeAndGo)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e1 = machine.AddExpansionUnit(61);
    TestPlatformDevice& e2 = machine.AddExpansionUnit(62);
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(e1.HandlePlugIn(), 0u);

    std::atomic<bool> stop{false};
    // This thread keeps selecting main and e1 in turn and reading the selection, while the loop
    // below plugs, selects and unplugs e2.
    std::thread selector([&] {
        TestPlatformDevice* units[] = {&main, &e1};
        for (uint32_t i = 0; !stop.load(); ++i) {
            units[i % 2]->SelectUnit();
            units[(i + 1) % 2]->GetSelectedUnit();
        }
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(e2.HandlePlugIn(), 0u);
        e2.OnUnitEvent(core::kUnitEventSelect, 0);
        e2.HandleUnPlug();
    }
    stop = true;
    selector.join();
    // After the race, exactly one of main and e1 is selected, e2 has left unselected, and the
    // count is back to 2.
    EXPECT_EQ(SeenIn(main).selected + SeenIn(e1).selected, 1);
    EXPECT_EQ(SeenIn(e2).selected, 0);
    EXPECT_EQ(main.Status().mUnitCount, 2);
}
