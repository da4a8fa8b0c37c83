// Decoding a MIDI-programming word: the control's name from the table of the
// polled unit's surface layout, its bank, and the kind of assignment.
#include "tests/client/support/RecordingClient.h"

#include "protocol/MidiMapping.h"

#include <gtest/gtest.h>

#include <string>

using namespace clienttest;
using namespace protocol;

namespace {

constexpr uint32_t kLayoutA = 0x00000001; // byte 2 zero
constexpr uint32_t kLayoutB = 0x00010000; // byte 2 non-zero

// Each lookup uses a fresh client with only the hardware version set, so no earlier lookup can
// affect it.
const char* NameFor(uint32_t hardwareVersion, uint32_t word)
{
    RecordingClient client;
    client.mStatus.mHardwareVersion = hardwareVersion;
    return client.GetControlName(word);
}

// Bank 0 and a controller assignment by default, so the name table varies only kind and key.
uint32_t Word(uint32_t kind, uint32_t key, uint32_t bank = 0, uint32_t assignment = kAssignmentController)
{
    return MidiMappingWord(kind, key, bank, assignment);
}

} // namespace

TEST(ControlNames, EachWordNamesTheFirstMatchingRowOfItsLayoutsTable)
{
    const struct {
        uint32_t hardwareVersion;
        uint32_t word;
        const char* name; // null: no control
    } cases[] = {
        {kLayoutB, Word(kControlKindButton, 0x28), "Select 1"}, // key bit 3 is a flag for a button
        {kLayoutB, Word(kControlKindFader, 0x88), "Master Fader"}, // key bit 7 is a flag for a fader
        {kLayoutB, Word(kControlKindEncoder, 0x00), "Pan"},
        {kLayoutA, Word(kControlKindEncoder, 0x00), "Encoder 1"},
        {kLayoutA, Word(kControlKindButton, 0xD0), "Pan"},
        {kLayoutB, Word(kControlKindButton, 0xF8), "Set"},
        {kLayoutB, Word(kControlKindEncoder, 0x8B), "Data Wheel"},
        {kLayoutB, Word(kControlKindButton, 0xB0), "Shift"}, // a button keeps key bit 7
        {kLayoutA, Word(kControlKindButton, 0x30), "Select 1"},
        {kLayoutB, Word(kControlKindButton, 0x30), "Solo 1"},
        // The first and last row of each table.
        {kLayoutB, Word(kControlKindFader, 0x00), "Fader 1"},
        {kLayoutB, Word(kControlKindButton, 0xE7), "Shuttle"},
        {kLayoutA, Word(kControlKindFader, 0x00), "Fader 1"},
        {kLayoutA, Word(kControlKindButton, 0xD1), "Aux 5"},
        // Only byte 2 of the hardware version chooses the table.
        {0xFF00FFFF, Word(kControlKindEncoder, 0x00), "Encoder 1"},
        {0x00FF0000, Word(kControlKindEncoder, 0x00), "Pan"},
        // Written out, so that a bit error shared by Word() and the decoder
        // shows: kind in bits 30-31, key in bits 16-23.
        {kLayoutB, 0x40280000, "Select 1"},
        {kLayoutA, 0x40380000, "Select 1"},
        {kLayoutB, 0x808B0000, "Data Wheel"},
        {kLayoutA, 0x80800000, "Encoder 1"},
        {kLayoutB, 0xC0880000, "Master Fader"},
        {kLayoutA, 0x7E38FFFF, "Select 1"}, // every other field set, the button key flag too
        {kLayoutB, 0x40300000, "Solo 1"},
        // No row.
        {kLayoutB, Word(kControlKindNone, 0x00), nullptr},
        {kLayoutA, Word(kControlKindNone, 0x00), nullptr},
        {kLayoutB, Word(kControlKindButton, 0x10), nullptr},
        {kLayoutA, Word(kControlKindEncoder, 0x0C), nullptr},
        {kLayoutA, Word(kControlKindFader, 0x09), nullptr},
    };
    // Each failure prints the version and word in hex to identify its case.
    for (const auto& c : cases) {
        const char* name = NameFor(c.hardwareVersion, c.word);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << std::hex << c.hardwareVersion << " " << c.word;
        } else {
            // ASSERT stops the test before EXPECT_STREQ would be handed a null pointer.
            ASSERT_NE(name, nullptr) << std::hex << c.hardwareVersion << " " << c.word;
            EXPECT_STREQ(name, c.name) << std::hex << c.hardwareVersion << " " << c.word;
        }
    }
}

TEST(ControlNames, TheOtherFieldsOfTheWordDoNotChangeTheName)
{
    // A button with key 0x20, plus the low 16 bits and bit 26 set. It still names "Select 1", as
    // 0x28 does in the table, because key bit 3 is a flag for a button.
    const uint32_t word = Word(kControlKindButton, 0x20) | 0x00FF | 0x0F00 | 0xF000 | (1u << 26);
    for (uint32_t bank = 0; bank < 8; ++bank) {
        for (uint32_t assignment = 0; assignment < 4; ++assignment) {
            // bank << 27 and assignment << 24 cover all 32 combinations; for example, bank 5 and
            // assignment 2 add 0x28000000 and 0x02000000.
            const uint32_t varied = word | bank << 27 | assignment << 24;
            EXPECT_STREQ(NameFor(kLayoutB, varied), "Select 1") << std::hex << varied;
        }
    }
}

TEST(ControlNames, BankNamesAreNeverNull)
{
    RecordingClient client;
    const struct {
        uint32_t kind;
        uint32_t bank;
        // std::string, so EXPECT_EQ compares text and not pointers.
        std::string name;
    } cases[] = {
        {kControlKindButton, 0, "Bank 1"}, {kControlKindEncoder, 1, "Bank 2"}, {kControlKindFader, 2, "Bank 3"},
        {kControlKindButton, 3, "Bank 4"}, {kControlKindButton, 4, "-"},        {kControlKindFader, 5, ""},
        {kControlKindButton, 6, ""},       {kControlKindEncoder, 7, ""},       {kControlKindNone, 0, ""},
        {kControlKindNone, 4, ""},
    };
    for (const auto& c : cases) {
        // Banks 0-3 read "Bank 1" to "Bank 4" and bank 4 reads "-"; higher banks and kind none
        // give an empty string, never null.
        const char* name = client.GetControlBankName(Word(c.kind, 0x20, c.bank));
        ASSERT_NE(name, nullptr) << c.kind << " " << c.bank;
        EXPECT_EQ(name, c.name) << c.kind << " " << c.bank;
    }
}

TEST(ControlNames, WhatKindOfAssignmentAWordCarries)
{
    RecordingClient client;
    const struct {
        uint32_t kind;
        uint32_t assignment;
        bool button, continuous, note, controller, toggled;
    } cases[] = {
        {kControlKindNone, kAssignmentController, false, false, false, true, false}, // assignment 2 whatever the kind
        {kControlKindNone, kAssignmentNote, false, false, false, false, false},
        {kControlKindButton, kAssignmentNote, true, false, true, false, false},
        {kControlKindButton, kAssignmentController, true, false, false, true, false},
        {kControlKindButton, kAssignmentToggledController, true, false, false, false, true},
        {kControlKindButton, 0, true, false, false, false, false},
        {kControlKindEncoder, kAssignmentController, false, true, false, true, false},
        {kControlKindEncoder, kAssignmentNote, false, true, false, true, false}, // a continuous control sends a controller
        {kControlKindFader, kAssignmentToggledController, false, true, false, true, false},
        {kControlKindFader, 0, false, true, false, true, false},
    };
    for (const auto& c : cases) {
        // Only kind and assignment vary; key 0x01 and bank 0 stay fixed.
        const uint32_t word = Word(c.kind, 0x01, 0, c.assignment);
        // Per the table, a button's note, controller or toggled flag follows its assignment, and
        // assignment 0 sets none of them. An encoder or fader is continuous and always counts as a
        // controller, and kind none is a controller only under the controller assignment.
        EXPECT_EQ(client.IsButtonCode(word), c.button) << c.kind << " " << c.assignment;
        EXPECT_EQ(client.IsContinuousCode(word), c.continuous) << c.kind << " " << c.assignment;
        EXPECT_EQ(client.IsNoteAssignment(word), c.note) << c.kind << " " << c.assignment;
        EXPECT_EQ(client.IsControllerAssignment(word), c.controller) << c.kind << " " << c.assignment;
        EXPECT_EQ(client.IsToggledControllerAssignment(word), c.toggled) << c.kind << " " << c.assignment;
    }
}
