/*
 * Drives the LED and fader pumps of a simulated main unit and compares the words each sends to its
 * unit register. A pump keeps one write in flight; later changes wait and leave as completions are
 * drained, lowest number first in these cases. A state equal to the one already sent writes
 * nothing unless it is forced. Most tests plug in with queued completions so the test decides when
 * each write finishes. The unplugged tests check that states are only stored while the unit is
 * gone, and that a plug-in starts from the layout alone. They also check that an unplug waits for
 * a write still in flight.
 */
#include "tests/core/support/CoreMachine.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

using namespace coretest;
using protocol::kRegFader;
using protocol::kRegLed;

namespace {

// State goes in the upper 16 bits and the LED's unit address in the lower: LedWord(1, 40) is
// 0x00010028.
constexpr uint32_t LedWord(uint32_t state, uint32_t address) { return state << 16 | address; }
// Fader position is high and index low: FaderWord(0x3FF, 3) is 0x03FF0003.
constexpr uint32_t FaderWord(uint32_t position, uint32_t index) { return position << 16 | index; }

// A plugged main unit whose LEDs all have a unit address (their number, in
// place of the layout's) and whose writes complete only when the test drains
// them.
TestPlatformDevice& PlugInQueued(CoreMachine& machine)
{
    TestPlatformDevice& device = machine.AddMainUnit();
    device.Completions().SetMode(sim::DeliveryMode::Queued);
    EXPECT_EQ(device.HandlePlugIn(), 0u);
    // The plug-in's own writes are drained and the record cleared, so WritesTo later holds only
    // what the test itself caused.
    device.Completions().DrainAll();
    device.SimUnit().ClearAccesses();
    for (uint16_t led = 0; led < 128; ++led) {
        device.SetLedAddress(led, uint8_t(led));
    }
    return device;
}

// Completes writes one at a time; never more than one waits.
void SettleOneByOne(TestPlatformDevice& device)
{
    // The check also runs before the final DrainOne that finds nothing, so a second queued write
    // at any point fails.
    do {
        EXPECT_LE(device.Completions().QueuedCount(), 1u);
    } while (device.Completions().DrainOne());
}

struct PumpCase {
    const char* name;
    std::function<void(TestPlatformDevice&)> run;
    std::vector<uint32_t> writes; // to the pump's register, in order
};

void RunCases(const PumpCase* first, const PumpCase* last, uint32_t offset)
{
    // Each case gets a fresh machine so no state carries between cases. The DrainAll lets waiting
    // writes leave before the comparison.
    for (const PumpCase* c = first; c != last; ++c) {
        CoreMachine machine;
        TestPlatformDevice& device = PlugInQueued(machine);
        c->run(device);
        device.Completions().DrainAll();
        EXPECT_EQ(device.SimUnit().WritesTo(offset), c->writes) << c->name;
    }
}

void Settle(TestPlatformDevice& device) { device.Completions().DrainAll(); }

} // namespace

TEST(LedPump, LedsLeaveOneAtATimeInGroupAndLedOrder)
{
    CoreMachine machine;
    TestPlatformDevice& device = PlugInQueued(machine);
    device.SetLed(40, 1); // leaves at once
    device.SetLed(18, 1);
    device.SetLed(3, 2);
    device.SetLed(17, 1);
    // Four LEDs changed, but only one write is out; the other three wait for its completion.
    EXPECT_EQ(device.Writes().InFlight(device.PurposeHandle(core::RequestPurpose::Led)), 1u);
    SettleOneByOne(device);
    EXPECT_EQ(device.SimUnit().WritesTo(kRegLed),
              (std::vector<uint32_t>{LedWord(1, 40), LedWord(2, 3), LedWord(1, 17), LedWord(1, 18)}));
    EXPECT_EQ(device.SimUnit().Panel().Led(3), 2u);
}

TEST(LedPump, EdgeCases)
{
    const PumpCase cases[] = {
        {"ForceLed writes a state that is already wanted",
         [](TestPlatformDevice& d) {
             d.SetLed(5, 1);
             Settle(d);
             d.ForceLed(5, 1);
         },
         {LedWord(1, 5), LedWord(1, 5)}},
        {"SetLed of the same state again writes nothing more",
         [](TestPlatformDevice& d) {
             d.SetLed(5, 1);
             Settle(d);
             d.SetLed(5, 1);
         },
         {LedWord(1, 5)}},
        {"an LED without a unit address writes nothing but settles the difference",
         [](TestPlatformDevice& d) {
             // 0xFF leaves LED 6 without a unit address. Giving it one afterwards and kicking the
             // pump still writes nothing, because the wanted state already counts as sent.
             d.SetLedAddress(6, 0xFF);
             d.SetLed(6, 1);
             Settle(d);
             d.SetLedAddress(6, 6);
             d.KickLedPump();
         },
         {}},
        {"LEDs 117 and above are ignored",
         [](TestPlatformDevice& d) {
             d.SetLed(117, 1);
             d.ForceLed(127, 1);
         },
         {}},
        {"a change behind the scan while a write is out still leaves",
         [](TestPlatformDevice& d) {
             d.SetLed(20, 1);
             d.SetLed(21, 1);
             d.Completions().DrainOne(); // 21 goes out; the scan is past 20
             // LED 20 lies behind the scan, yet its new state 0 still leaves after 21 completes.
             d.SetLed(20, 0);
             Settle(d);
         },
         {LedWord(1, 20), LedWord(1, 21), LedWord(0, 20)}},
    };
    RunCases(std::begin(cases), std::end(cases), kRegLed);
}

TEST(FaderPump, FadersLeaveOneAtATimeInFaderOrder)
{
    CoreMachine machine;
    TestPlatformDevice& device = PlugInQueued(machine);
    device.SetFader(5, 0x100); // leaves at once
    device.SetFader(3, 0x3FF);
    device.SetFader(1, 0x010);
    SettleOneByOne(device);
    EXPECT_EQ(device.SimUnit().WritesTo(kRegFader),
              (std::vector<uint32_t>{FaderWord(0x100, 5), FaderWord(0x010, 1), FaderWord(0x3FF, 3)}));
    EXPECT_EQ(device.SimUnit().Panel().Fader(3), 0x3FFu);
}

TEST(FaderPump, EdgeCases)
{
    const PumpCase cases[] = {
        {"fader 9 and above are ignored", [](TestPlatformDevice& d) { d.SetFader(9, 5); }, {}},
        {"the same position again writes nothing more",
         [](TestPlatformDevice& d) {
             d.SetFader(1, 7);
             Settle(d);
             d.SetFader(1, 7);
         },
         {FaderWord(7, 1)}},
        {"a touched fader ignores the host",
         [](TestPlatformDevice& d) {
             // While fader 1 is touched, the host's position 7 is not written at all.
             d.SetFaderTouch(1, true, false);
             d.SetFader(1, 7);
         },
         {}},
        {"after release the host's next position leaves even when unchanged",
         [](TestPlatformDevice& d) {
             // Position 9 arrives during the touch and is never written. After the release and
             // kick nothing leaves, and then the host's 7, equal to the last value sent, is
             // written again.
             d.SetFader(1, 7);
             Settle(d);
             d.SetFaderTouch(1, true, false);
             d.SetFader(1, 9);
             d.SetFaderTouch(1, false, true);
             d.KickFaderPump();
             Settle(d);
             d.SetFader(1, 7);
         },
         {FaderWord(7, 1), FaderWord(7, 1)}},
        {"a fader touched while it waits is skipped and stays skipped",
         [](TestPlatformDevice& d) {
             // Fader 1's write waits behind fader 0 and is dropped by the touch. Releasing it as
             // done here and kicking the pump does not bring it back.
             d.SetFader(0, 1); // out
             d.SetFader(1, 2); // waits
             d.SetFaderTouch(1, true, false);
             Settle(d);
             d.SetFaderTouch(1, false, false);
             d.KickFaderPump();
         },
         {FaderWord(1, 0)}},
    };
    RunCases(std::begin(cases), std::end(cases), kRegFader);
}

TEST(UnpluggedPumps, StatesAreKeptWithoutAWrite)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    ASSERT_EQ(device.HandleUnPlug(), 0u);
    device.SimUnit().ClearAccesses();

    device.SetLed(5, 1);
    device.ForceLed(91, 1);
    device.SetFader(0, 3);
    EXPECT_EQ(device.LedWanted(5), 1u);
    EXPECT_EQ(device.LedWanted(91), 1u);
    EXPECT_TRUE(device.SimUnit().WritesTo(kRegLed).empty());
    EXPECT_TRUE(device.SimUnit().WritesTo(kRegFader).empty());
}

TEST(UnpluggedPumps, APlugInStartsFromTheLayoutWithNothingWanted)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    // The plug-in discards LED 5's address and state set beforehand and writes only the two layout
    // LEDs. The earlier fader position does not leave on a kick.
    device.SetLedAddress(5, 0x45);
    device.SetLed(5, 1);
    device.SetFader(0, 3);

    ASSERT_EQ(device.HandlePlugIn(), 0u); // forces LEDs 91 and 4 on (layout A: 0xA9, 0x6E)
    EXPECT_EQ(device.LedWanted(5), 0u);
    EXPECT_EQ(device.SimUnit().WritesTo(kRegLed), (std::vector<uint32_t>{LedWord(1, 0xA9), LedWord(1, 0x6E)}));
    device.KickFaderPump();
    EXPECT_TRUE(device.SimUnit().WritesTo(kRegFader).empty());
}

// A write whose completion is held on the worker thread until the unplug
// waits for it: the unplug returns only after it, with its handle held until
// then, and a re-plug right after writes just what a first plug-in writes.
TEST(UnpluggedPumps, AnUnplugWaitsForTheWriteInFlight)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    // Worker mode runs completions on another thread, and the hook below blocks that thread until
    // release runs.
    device.Completions().SetMode(sim::DeliveryMode::Worker);
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    device.SettleWrites();
    device.SetLedAddress(10, 10);
    device.SetLedAddress(11, 11);
    device.SimUnit().ClearAccesses();

    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> completed{false};
    std::atomic<uint32_t> handlesAtCompletion{0};
    // The unplug calls release through mDuringDelay. The second call after the unplug also ends
    // the hook's wait if the unplug did not, so the worker cannot stay blocked.
    auto release = [&] {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    };
    device.Writes().SetCompletionHook([&](uint32_t) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return released; });
        // The handle count is read inside the completion, which shows the request handle is still
        // held while its completion runs.
        handlesAtCompletion = device.HeldNow().mRequestHandles;
        completed = true;
    });
    device.mDuringDelay = release;
    device.SetLed(10, 1); // held in flight
    device.SetLed(11, 1); // its pass would write this one next

    ASSERT_EQ(device.HandleUnPlug(), 0u);
    // This is read straight after the unplug returns and before this thread releases anything, so
    // true means the completion ran inside the unplug.
    const bool completedInUnplug = completed;
    release();
    device.SettleWrites();
    EXPECT_TRUE(completedInUnplug);
    EXPECT_GT(handlesAtCompletion.load(), 0u) << "released under the write";
    // LED 11, waiting behind 10, is dropped by the unplug and never written.
    EXPECT_EQ(device.SimUnit().WritesTo(kRegLed), std::vector<uint32_t>{LedWord(1, 10)});
    EXPECT_EQ(device.HeldNow().Total(), 0u);

    // The hook is removed so that the re-plug's writes complete without waiting on the condition.
    device.Writes().SetCompletionHook(nullptr);
    device.SimUnit().ClearAccesses();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    device.SettleWrites();
    EXPECT_EQ(device.SimUnit().WritesTo(kRegLed), (std::vector<uint32_t>{LedWord(1, 0xA9), LedWord(1, 0x6E)}));
    EXPECT_EQ(device.LedWanted(11), 0u);
}
