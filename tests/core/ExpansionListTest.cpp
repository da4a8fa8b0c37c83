/*
 * Tests how plugging in an expansion unit updates the list of BrioRecords in the stored settings,
 * which every unit in the table shares and which is saved through machine.mStore. An unknown
 * serial gets a default record placed at the head. A known serial adopts its stored record without
 * a save. Only the list is copied to other units, and the unit is recorded even when plug-in
 * fails.
 */
#include "tests/core/support/CoreMachine.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// Serials returns one serial per list slot, including empty slots with serial 0, in slot order.
std::vector<uint32_t> Serials(const SettingsBlock& block)
{
    std::vector<uint32_t> serials;
    for (const BrioRecord& record : block.mBrioRecords) {
        serials.push_back(record.mSerial);
    }
    return serials;
}

// The record is zero-filled and strncpy copies at most one byte less than the field, so the name
// always ends in a NUL.
BrioRecord Named(uint32_t serial, const char* name)
{
    BrioRecord record{};
    record.mSerial = serial;
    std::strncpy(record.mName, name, sizeof record.mName - 1);
    return record;
}

} // namespace

TEST(ExpansionList, NewUnitGetsItsDefaultRecordAtTheHead)
{
    // present: serials of expansion units plugged before; list: the list the
    // new unit (serial 9) finds; after: the list it leaves.
    const struct Case {
        const char* name;
        std::vector<uint32_t> present;
        std::vector<uint32_t> list;
        std::vector<uint32_t> after;
    } cases[] = {
        {"empty list", {}, {}, {9}},
        {"absent units move down", {}, {4, 5}, {9, 4, 5}},
        {"full list of absent units drops the last",
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17},
         {9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}},
        {"present units at the end are kept",
         {16, 17},
         {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17},
         {9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17}},
        {"the last absent record is dropped, not an empty one before it", {3, 4}, {3, 4, 0, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {9, 3, 4, 0, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    // Inserting serial 9 into a full list pushes out the last record whose unit is not plugged. In
    // the fourth case 15 goes while the plugged 16 and 17 stay. In the fifth, 18 goes while the
    // zero record in slot 3 stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreMachine machine;
        TestPlatformDevice& main = machine.AddMainUnit();
        ASSERT_EQ(main.HandlePlugIn(), 0u);
        for (uint32_t serial : c.present) {
            ASSERT_EQ(machine.AddExpansionUnit(serial).HandlePlugIn(), 0u);
        }
        // The list the new unit starts from is the first unit's.
        SettingsBlock& list = main.MutableStoredSettings();
        // Clears every slot so that slots past the case's list read as serial 0.
        std::memset(list.mBrioRecords, 0, sizeof list.mBrioRecords);
        for (size_t i = 0; i < c.list.size(); ++i) {
            list.mBrioRecords[i] = MakeDefaultBrioRecord(c.list[i]);
        }
        std::vector<uint32_t> after = c.after;
        // Padded with zeros to kBrioListEntries because Serials reports every slot.
        after.resize(kBrioListEntries, 0);

        const uint32_t saves = machine.mStore.mSaves;
        TestPlatformDevice& unit = machine.AddExpansionUnit(9);
        ASSERT_EQ(unit.HandlePlugIn(), 0u);
        EXPECT_EQ(Serials(unit.StoredSettings()), after);
        EXPECT_STREQ(unit.Status().mOwnRecord.mName, "Brio 9");
        EXPECT_EQ(std::memcmp(&unit.StoredSettings().mBrioRecords[0], &unit.Status().mOwnRecord, sizeof(BrioRecord)), 0);
        EXPECT_EQ(Serials(main.StoredSettings()), after) << "every unit in the table shares the list";
        // Plugging in the new unit must save exactly once, and the saved preferences must hold the
        // same list.
        EXPECT_EQ(machine.mStore.mSaves, saves + 1);
        EXPECT_EQ(Serials(*machine.mStore.mPreferences), after);
    }
}

TEST(ExpansionList, EveryOtherRecordPresentOverwritesRecordZero)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    // Units 1 to 15 are plugged, so the list's only absent record is serial 77 in slot 0.
    for (uint32_t serial = 1; serial <= 15; ++serial) {
        ASSERT_EQ(machine.AddExpansionUnit(serial).HandlePlugIn(), 0u);
    }
    SettingsBlock& list = main.MutableStoredSettings();
    list.mBrioRecords[0] = MakeDefaultBrioRecord(77);
    for (uint32_t i = 1; i < kBrioListEntries; ++i) {
        list.mBrioRecords[i] = MakeDefaultBrioRecord(i);
    }
    TestPlatformDevice& extra = machine.AddExpansionUnit(40); // outside the table: slots 1-15 are full
    ASSERT_EQ(extra.HandlePlugIn(), 0u);
    // With slot 0 the only absent record, serial 40 replaces it in place and slots 1 to 15 keep
    // their serials.
    EXPECT_EQ(extra.StoredSettings().mBrioRecords[0].mSerial, 40u);
    for (uint32_t i = 1; i < kBrioListEntries; ++i) {
        EXPECT_EQ(extra.StoredSettings().mBrioRecords[i].mSerial, i);
    }
}

TEST(ExpansionList, KnownUnitAdoptsItsRecordAndOnlyNotifiesTheOthers)
{
    CoreMachine machine;
    // The saved preferences already hold serials 3 and 8 with names, so unit 8 is known before it
    // plugs in.
    SettingsBlock stored = DefaultSettings();
    stored.mBrioRecords[0] = Named(3, "Left wing");
    stored.mBrioRecords[1] = Named(8, "Right wing");
    machine.mStore.mPreferences = stored;
    TestPlatformDevice& main = machine.AddMainUnit();
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    const uint32_t saves = machine.mStore.mSaves;
    const uint32_t mainList = main.BrioListChangeCount(), mainChanges = main.StatusChangeCount();

    TestPlatformDevice& unit = machine.AddExpansionUnit(8);
    ASSERT_EQ(unit.HandlePlugIn(), 0u);
    EXPECT_STREQ(unit.Status().mOwnRecord.mName, "Right wing");
    EXPECT_EQ(unit.Status().mOwnRecord.mSerial, 8u);
    EXPECT_EQ(Serials(unit.StoredSettings())[0], 3u) << "the list keeps its order";
    // Adopting a known record changes nothing persisted, so the save count stays the same. The
    // main unit still gets one list-change notification and at least one status change.
    EXPECT_EQ(machine.mStore.mSaves, saves) << "nothing new to persist";
    EXPECT_EQ(main.BrioListChangeCount(), mainList + 1);
    EXPECT_GT(main.StatusChangeCount(), mainChanges);
}

TEST(ExpansionList, AdoptedNameWithoutNulIsCutAtByte63)
{
    CoreMachine machine;
    SettingsBlock stored = DefaultSettings();
    stored.mBrioRecords[2].mSerial = 5;
    // The stored name is filled to kBrioNameBytes with no NUL. Both the adopted copy and the
    // stored slot must then measure 63 bytes.
    std::memset(stored.mBrioRecords[2].mName, 'n', kBrioNameBytes);
    machine.mStore.mPreferences = stored;
    TestPlatformDevice& unit = machine.AddExpansionUnit(5);
    ASSERT_EQ(unit.HandlePlugIn(), 0u);
    EXPECT_EQ(BrioNameLength(unit.Status().mOwnRecord), 63u);
    EXPECT_EQ(BrioNameLength(unit.StoredSettings().mBrioRecords[2]), 63u);
}

TEST(ExpansionList, OnlyTheListBytesReachTheOtherUnits)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    main.SimUnit().SetRegister(kRegRateClock, 0x8201); // the main unit runs at 96 kHz
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(main.StoredSettings().mSampleRate, 96000u);

    TestPlatformDevice& unit = machine.AddExpansionUnit(6);
    unit.SimUnit().SetRegister(kRegRateClock, 0x0202); // the expansion unit reports 48 kHz, word clock
    ASSERT_EQ(unit.HandlePlugIn(), 0u);
    EXPECT_EQ(unit.StoredSettings().mSampleRate, 48000u);
    // The main unit keeps its own rate and clock source and gains only serial 6 at the list's
    // head.
    EXPECT_EQ(main.StoredSettings().mSampleRate, 96000u);
    EXPECT_EQ(main.StoredSettings().mClockSource, 1u);
    EXPECT_EQ(main.StoredSettings().mBrioRecords[0].mSerial, 6u);
}

TEST(ExpansionList, AFailedPlugInStillRecordsTheUnit)
{
    CoreMachine machine;
    TestPlatformDevice& unit = machine.AddExpansionUnit(12);
    // AllocateFWMemorySpace is made to fail, and HandlePlugIn then returns 99. The unit's serial
    // must still head both its list and the saved preferences.
    unit.FailCall(PlatformOp::AllocateFWMemorySpace, 1);
    EXPECT_EQ(unit.HandlePlugIn(), 99u);
    EXPECT_EQ(unit.StoredSettings().mBrioRecords[0].mSerial, 12u);
    ASSERT_TRUE(machine.mStore.mPreferences);
    EXPECT_EQ(machine.mStore.mPreferences->mBrioRecords[0].mSerial, 12u);
}
