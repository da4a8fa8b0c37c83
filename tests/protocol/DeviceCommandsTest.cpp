/*
 * Checks that a device command is taken from the function field of an I/O control code, with
 * device type and access ignored, and that only method 0 counts as buffered. The command is the
 * function number less 0x800, so functions below 0x800 wrap around as unsigned values.
 */
#include "protocol/DeviceCommands.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(DeviceCommandCodes, OnlyTheFunctionFieldNamesTheCommand)
{
    const struct {
        uint32_t code;
        uint32_t command;
        bool buffered;
    } cases[] = {
        {0x222000, CmdReadLog, true},
        {0x222000 + 4 * 26, CmdReadOwnDisplayTextW, true},
        {0x22202C, CmdSetParameter, true},
        {0x0002202C, CmdSetParameter, true},  // another device type
        {0x2EE02C, CmdSetParameter, true},    // another access
        {0x22202E, CmdSetParameter, false},   // method out-direct
        {0x221FFC, 0xFFFFFFFF, true},         // function 0x7FF
        {0x0, 0xFFFFF800, true},              // function 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandOfCode(c.code), c.command) << std::hex << c.code;
        EXPECT_EQ(IsBufferedCode(c.code), c.buffered) << std::hex << c.code;
    }
}
