/*
 * Checks how a Brio record's default name is built from its serial and how a name that fills its
 * 64-byte field is given a terminator. The default name is "Brio " followed by the serial in
 * decimal, with the rest of the field zero-filled.
 */
#include "protocol/BrioRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace protocol;

TEST(BrioRecord, DefaultNameIsBrioAndTheDecimalSerial)
{
    const struct {
        uint32_t serial;
        const char* name;
    } cases[] = {{1234, "Brio 1234"}, {1, "Brio 1"}, {10, "Brio 10"}, {0xFFFFFFFF, "Brio 4294967295"}};
    for (const auto& c : cases) {
        const BrioRecord record = MakeDefaultBrioRecord(c.serial);
        EXPECT_EQ(record.mSerial, c.serial);
        EXPECT_STREQ(record.mName, c.name);
        for (uint32_t i = std::strlen(c.name); i < kBrioNameBytes; ++i) {
            EXPECT_EQ(record.mName[i], '\0');
        }
    }
}

TEST(BrioRecord, NameWithoutNulIsCutAtByte63)
{
    BrioRecord full{};
    std::memset(full.mName, 'x', sizeof full.mName);
    // Without a NUL the length is capped at the field size instead of reading past it.
    EXPECT_EQ(BrioNameLength(full), 64u); // a reader never runs past the field
    // A name with no NUL gets one written at its last byte, 63.
    TerminateBrioName(full);
    EXPECT_EQ(BrioNameLength(full), 63u);
    EXPECT_EQ(full.mName[63], '\0');

    BrioRecord shortName{};
    std::memset(shortName.mName, 'y', sizeof shortName.mName);
    shortName.mName[10] = '\0';
    TerminateBrioName(shortName);
    EXPECT_EQ(BrioNameLength(shortName), 10u);
    EXPECT_EQ(shortName.mName[63], 'y') << "a terminated name is left as it is";
}
