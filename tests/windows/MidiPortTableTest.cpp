// The driver's MIDI port table: first free entry, used entries only, a full
// table refusing more.
#include "busdriver/windows/MidiPortTable.h"

#include <gtest/gtest.h>

namespace {

// Gives distinct fake device pointers that are never dereferenced. Child(0) is null, so the tests
// start from Child(1).
kernel::DeviceObject* Child(uintptr_t n) { return reinterpret_cast<kernel::DeviceObject*>(n * 0x100); }

TEST(MidiPortTable, FindsUsedEntriesBySerial)
{
    windows::MidiPortTable table;
    EXPECT_EQ(table.Find(0), nullptr); // unused entries hold serial 0 and never match
    ASSERT_TRUE(table.Add(Child(1), 0x1111));
    ASSERT_TRUE(table.Add(Child(2), 0x2222));
    EXPECT_EQ(table.Find(0x1111), Child(1));
    EXPECT_EQ(table.Find(0x2222), Child(2));
    EXPECT_EQ(table.Find(0x3333), nullptr);
}

TEST(MidiPortTable, RemoveNeedsSerialAndDevice)
{
    struct Case {
        kernel::DeviceObject* child;
        uint32_t serial;
        bool removed;
    };
    // An entry is removed only when both the device and the serial match. The null device with
    // serial 0 describes an unused entry, and removing it must fail.
    const Case cases[] = {
        {Child(1), 0x1111, true},
        {Child(2), 0x1111, false}, // another unit's device
        {Child(1), 0x2222, false},
        {nullptr, 0, false},       // an unused entry
    };
    for (const Case& c : cases) {
        windows::MidiPortTable table;
        ASSERT_TRUE(table.Add(Child(1), 0x1111));
        EXPECT_EQ(table.Remove(c.child, c.serial), c.removed);
        // Find gives null for 0x1111 exactly when the removal succeeded.
        EXPECT_EQ(table.Find(0x1111) == nullptr, c.removed);
    }
}

TEST(MidiPortTable, FillsTheFirstFreeEntryAndRefusesWhenFull)
{
    windows::MidiPortTable table;
    for (uint32_t i = 0; i < windows::MidiPortTable::kEntries; ++i) {
        ASSERT_TRUE(table.Add(Child(i + 1), 100 + i));
    }
    EXPECT_FALSE(table.Add(Child(99), 999));
    // Serial 103 was added at i = 3, so it lives in entry 3. The next Add must reuse that entry
    // because it is the first free one.
    ASSERT_TRUE(table.Remove(Child(4), 103));
    ASSERT_TRUE(table.Add(Child(50), 500));
    EXPECT_EQ(table.EntryAt(3).mChildDevice, Child(50));
    // Marks entry 0 unused, so serial 100 is found no more.
    table.ClearFirstEntry();
    EXPECT_FALSE(table.EntryAt(0).mUsed);
    EXPECT_EQ(table.Find(100), nullptr);
}

} // namespace
