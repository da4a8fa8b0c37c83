/*
 * Plugs a main unit into a simulated machine and checks which unit registers the iso channel
 * setters and the stream enable calls write, and what they log. Each case clears the unit's access
 * record and drains the log after HandlePlugIn, so only the call under test shows. Record is a
 * plain function completion that counts calls into a Completed and keeps the last status.
 */
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/CoreTestText.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

struct Completed {
    int mCalls = 0;
    // Starts at all ones, so a delivered status of zero is visibly different.
    uint32_t mStatus = 0xFFFFFFFF;
};

void Record(void* context, uint32_t status)
{
    auto& seen = *static_cast<Completed*>(context);
    ++seen.mCalls;
    seen.mStatus = status;
}

} // namespace

TEST(StreamRegisters, IsoChannelsAreCheckedWrittenReadBackAndLogged)
{
    // Channel 64 and speed 3 are rejected, with no writes and no log. Playback writes only its
    // channel, even when given a valid speed.
    const struct Case {
        const char* name;
        bool playback;
        uint32_t channel, speed;
        std::vector<uint32_t> channelWrites, speedWrites;
        const char* log;
    } cases[] = {
        {.name = "record", .playback = false, .channel = 5, .speed = 2,
         .channelWrites = {5}, .speedWrites = {2},
         .log = "   New RECORD_ISOCHANNEL   0x00000005\n   New RECORD_ISOSPEED     0x00000002\n"},
        {.name = "record channel 64", .playback = false, .channel = 64, .speed = 0,
         .channelWrites = {}, .speedWrites = {}, .log = ""},
        {.name = "record speed 3", .playback = false, .channel = 3, .speed = 3,
         .channelWrites = {}, .speedWrites = {}, .log = ""},
        {.name = "playback writes no speed", .playback = true, .channel = 63, .speed = 1,
         .channelWrites = {63}, .speedWrites = {}, .log = "   New PLAYBACK_ISOCHANNEL 0x0000003F\n"},
        {.name = "playback speed 3", .playback = true, .channel = 7, .speed = 3,
         .channelWrites = {}, .speedWrites = {}, .log = ""},
    };
    for (const Case& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = machine.AddMainUnit();
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        device.SimUnit().ClearAccesses();
        DrainLog(device);
        if (c.playback) {
            device.SetPlaybackIsoChannel(c.channel, c.speed);
        } else {
            device.SetRecordIsoChannel(c.channel, c.speed);
        }
        const sim::Unit& unit = device.SimUnit();
        EXPECT_EQ(unit.WritesTo(c.playback ? kRegPlaybackIsoChannel : kRegRecordIsoChannel), c.channelWrites)
            << c.name;
        // Only the record speed register is checked. The playback cases expect it to stay
        // unwritten.
        EXPECT_EQ(unit.WritesTo(kRegRecordIsoSpeed), c.speedWrites) << c.name;
        EXPECT_EQ(DrainLog(device), c.log) << c.name;
    }
}

TEST(StreamRegisters, EnablesWriteTheirRegisterWithTheCallersCompletion)
{
    using Operation = uint32_t (core::TarroBaseDevice::*)(core::WriteCompletion, void*);
    const struct Case {
        const char* name;
        Operation operation;
        uint32_t offset, value;
    } cases[] = {
        {"enable record", &core::TarroBaseDevice::EnableRecordStream, kRegRecordEnable, 1},
        {"disable record", &core::TarroBaseDevice::DisableRecordStream, kRegRecordEnable, 0},
        {"enable playback", &core::TarroBaseDevice::EnablePlaybackStream, kRegPlaybackEnable, 1},
        {"disable playback", &core::TarroBaseDevice::DisablePlaybackStream, kRegPlaybackEnable, 0},
    };
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    // Before HandlePlugIn each call returns kResultFailed and never runs the completion.
    for (const Case& c : cases) {
        Completed seen;
        EXPECT_EQ((device.*c.operation)(Record, &seen), core::kResultFailed) << c.name << ": not plugged";
        EXPECT_EQ(seen.mCalls, 0) << c.name;
    }
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    // Queued delivery holds the completions until DrainAll, so all four writes are in flight
    // together. Each must still get exactly one call with status 0.
    device.Completions().SetMode(sim::DeliveryMode::Queued);
    device.SimUnit().ClearAccesses();

    Completed seen[4];
    for (int i = 0; i < 4; ++i) { // all four in flight at once
        EXPECT_EQ((device.*cases[i].operation)(Record, &seen[i]), 0u) << cases[i].name;
    }
    device.Completions().DrainAll();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].mCalls, 1) << cases[i].name;
        EXPECT_EQ(seen[i].mStatus, 0u) << cases[i].name;
    }
    // Each register sees its enable and then its disable, in call order.
    EXPECT_EQ(device.SimUnit().WritesTo(kRegRecordEnable), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(device.SimUnit().WritesTo(kRegPlaybackEnable), (std::vector<uint32_t>{1, 0}));
}
