/*
 * Drives a simulated unit through plug-in, audio start and stop, MIDI start and stop and unplug,
 * and checks return codes, held platform resources, status and the register writes the unit saw.
 * Each test builds a CoreMachine and adds a main or expansion unit, usually through PluggedMain,
 * which also plugs it in. FailCall makes the nth call of a platform operation fail, so that the
 * rollback after a failed start can be checked. The tests expect 0 on success and 99 when a call
 * is refused because of the device's state.
 */
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/CoreTestText.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// Reduces the unit's access log to its writes, as offset and value pairs in the order they
// happened, so that whole expected sequences can be compared at once; reads are dropped.
std::vector<std::pair<uint32_t, uint32_t>> Writes(sim::Unit& unit)
{
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const sim::UnitAccess& access : unit.Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write) {
            writes.push_back({access.mOffset, access.mValue});
        }
    }
    return writes;
}

// A main unit that is already plugged in, with the plug-in's own register traffic cleared so that
// a test sees only the accesses it causes.
struct PluggedMain {
    // machine is declared before device, so it is built first and AddMainUnit runs on a
    // constructed machine; swapping the two field declarations would break this.
    PluggedMain() : device(machine.AddMainUnit())
    {
        // The clock register is set before HandlePlugIn so that plug-in reads it; the later audio
        // start writes the same value back, as the expected writes show.
        device.SimUnit().SetRegister(kRegRateClock, 0x0204); // 48 kHz, ADAT clock
        EXPECT_EQ(device.HandlePlugIn(), 0u);
        device.SimUnit().ClearAccesses();
    }
    CoreMachine machine;
    TestPlatformDevice& device;
};

} // namespace

TEST(Audio, StartAllocatesBothDirectionsWritesTheStreamRegistersAndStarts)
{
    PluggedMain m;
    // Taken before the start, so the check below proves that the start itself raised at least one
    // status change.
    const uint32_t changes = m.device.StatusChangeCount();
    EXPECT_EQ(m.device.StartAudio(), 0u);
    EXPECT_TRUE(m.device.IsAudioRunning());
    EXPECT_TRUE(m.device.StreamsStarted());
    EXPECT_EQ(m.device.Status().mAudioRunning, 1);
    EXPECT_GT(m.device.StatusChangeCount(), changes);
    // One isochronous resource per direction, record and playback.
    EXPECT_EQ(m.device.HeldNow().mIsochResources, 2u);
    // The channels the bus granted (the lowest free ones), the stream
    // registers, then both streams enabled.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kRegRecordIsoChannel, 0}, {kRegRecordIsoSpeed, 2}, {kRegPlaybackIsoChannel, 1},
        {kRegControl, 0x200000},   {kRegInputMask, 0},      {kRegOutputMask, 0},
        {kRegRateClass, 13},       {kRegRateClock, 0x0204}, {kRegRecordEnable, 1},
        {kRegPlaybackEnable, 1},
    };
    EXPECT_EQ(Writes(m.device.SimUnit()), expected);
    EXPECT_EQ(m.device.UnitStreaming(), 0u);
    EXPECT_EQ(m.device.StartAudio(), 99u) << "already running";
}

TEST(Audio, StartIsRefusedWithoutAudioOrPlugIn)
{
    // An unplugged main unit and a plugged-in expansion unit are both refused before any
    // isochronous resource is requested.
    CoreMachine machine;
    TestPlatformDevice& unplugged = machine.AddMainUnit();
    TestPlatformDevice& expansion = machine.AddExpansionUnit(4);
    ASSERT_EQ(expansion.HandlePlugIn(), 0u);
    for (TestPlatformDevice* device : {&unplugged, &expansion}) {
        EXPECT_EQ(device->StartAudio(), 99u);
        EXPECT_EQ(device->Calls(PlatformOp::AllocateIsochResources), 0u);
        EXPECT_FALSE(device->IsAudioRunning());
    }
}

TEST(Audio, ResourceFailuresAreReturnedAndLeaveNothingHeld)
{
    // nth picks which of the two AllocateIsochResources calls fails and injected is the code that
    // call returns; StartAudio must hand that code back unchanged, 99 for the first direction and
    // 1 for the second.
    const struct {
        uint32_t nth, injected;
    } cases[] = {{1, 99}, {2, 1}};
    for (const auto& c : cases) {
        PluggedMain m;
        m.device.FailCall(PlatformOp::AllocateIsochResources, c.nth, c.injected);
        EXPECT_EQ(m.device.StartAudio(), c.injected);
        // When the second allocation fails, the first direction's grant must already have been
        // given back, so nothing is held in either case.
        EXPECT_EQ(m.device.HeldNow().mIsochResources, 0u) << "direction " << c.nth;
        EXPECT_FALSE(m.device.IsAudioRunning());
        EXPECT_EQ(m.device.Status().mAudioRunning, 0);
        // The record channel and speed may already have been written before the second allocation
        // fails; no other register may be.
        for (const auto& write : Writes(m.device.SimUnit())) {
            EXPECT_TRUE(write.first == kRegRecordIsoChannel || write.first == kRegRecordIsoSpeed)
                << "no stream register but the granted input channel: " << write.first;
        }
        // The same device starts afterwards, so a failed start leaves nothing behind that blocks a
        // retry.
        EXPECT_EQ(m.device.StartAudio(), 0u) << "a later start succeeds";
    }
}

TEST(Audio, FailedStreamStartKeepsTheResourcesUntilStop)
{
    PluggedMain m;
    // Both allocations succeed and the first StartIsochStreams call fails.
    m.device.FailCall(PlatformOp::StartIsochStreams, 1);
    EXPECT_EQ(m.device.StartAudio(), 99u);
    EXPECT_FALSE(m.device.IsAudioRunning());
    EXPECT_EQ(m.device.Status().mAudioRunning, 0);
    EXPECT_EQ(m.device.HeldNow().mIsochResources, 2u);
    // While those resources are held a new start is refused, so StopAudio is the only way out of
    // this state.
    EXPECT_EQ(m.device.StartAudio(), 99u) << "resources still held";
    EXPECT_EQ(m.device.StopAudio(), 0u);
    EXPECT_EQ(m.device.HeldNow().mIsochResources, 0u);
    // Here the stop only frees the resources; streams that never started are not stopped.
    EXPECT_EQ(m.device.Calls(PlatformOp::StopIsochStreams), 0u) << "the streams never ran";
    EXPECT_EQ(m.device.StartAudio(), 0u);
}

TEST(Audio, StopStopsTheStreamsWaitsAndFrees)
{
    PluggedMain m;
    ASSERT_EQ(m.device.StartAudio(), 0u);
    // Counted after the start, so the check proves that the stop itself changed the status.
    const uint32_t changes = m.device.StatusChangeCount();
    EXPECT_EQ(m.device.StopAudio(), 0u);
    EXPECT_FALSE(m.device.StreamsStarted());
    EXPECT_FALSE(m.device.IsAudioRunning());
    EXPECT_EQ(m.device.Status().mAudioRunning, 0);
    EXPECT_GT(m.device.StatusChangeCount(), changes);
    EXPECT_EQ(m.device.Calls(PlatformOp::WaitForBufferCompletions), 1u);
    EXPECT_EQ(m.device.HeldNow().mIsochResources, 0u);
}

TEST(Midi, StartAndStopOnEitherKind)
{
    // For each kind of unit, the registers StopMidi must write; an expansion unit also clears its
    // status enable.
    const struct {
        bool expansion;
        std::vector<std::pair<uint32_t, uint32_t>> stopWrites;
    } cases[] = {
        {false, {{kRegMidiEnable, 0}}},
        {true, {{kRegMidiEnable, 0}, {kRegStatusEnable, 0}}},
    };
    for (const auto& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = c.expansion ? machine.AddExpansionUnit(8) : machine.AddMainUnit();
        EXPECT_EQ(device.StartMidi(), 99u) << "not plugged";
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        // Counted after plug-in, so the check below proves that StartMidi itself reads the node
        // and generation IDs once.
        const uint32_t extracts = device.Calls(PlatformOp::ExtractNodeAndGenerationIDs);
        // Empties the log of the plug-in lines so that the later drain holds only the MIDI
        // messages.
        DrainLog(device);
        EXPECT_EQ(device.StartMidi(), 0u);
        EXPECT_EQ(device.Calls(PlatformOp::ExtractNodeAndGenerationIDs), extracts + 1);
        EXPECT_TRUE(device.IsMidiRunning());
        EXPECT_EQ(device.Status().mMidiRunning, 1);
        EXPECT_EQ(device.StartMidi(), 99u) << "already on";

        // Drops the start's writes so that only the stop's writes are compared.
        device.SimUnit().ClearAccesses();
        EXPECT_EQ(device.StopMidi(), 0u);
        EXPECT_EQ(Writes(device.SimUnit()), c.stopWrites);
        EXPECT_EQ(device.Status().mMidiRunning, 0);
        EXPECT_EQ(DrainLog(device), "MIDI Started\nMIDI Stopped\n");

        device.SimUnit().ClearAccesses();
        // A stop while MIDI is off still returns 0.
        EXPECT_EQ(device.StopMidi(), 0u);
        EXPECT_TRUE(Writes(device.SimUnit()).empty()) << "MIDI was off";
    }
}

TEST(UnPlug, StopsAudioAndMidiAndReleasesEverything)
{
    PluggedMain m;
    ASSERT_EQ(m.device.StartAudio(), 0u);
    ASSERT_EQ(m.device.StartMidi(), 0u);
    EXPECT_EQ(m.device.HandleUnPlug(), 0u);
    EXPECT_FALSE(m.device.IsAudioRunning());
    EXPECT_FALSE(m.device.IsMidiRunning());
    EXPECT_FALSE(m.device.IsPlugged());
    EXPECT_EQ(m.device.Status().mPresent, 0);
    // No resource of any kind stays held after the unplug.
    EXPECT_EQ(m.device.HeldNow().Total(), 0u);
    // Unplug keeps the stored settings, and the status still reports their sample rate.
    EXPECT_EQ(m.device.StoredSettings().mSampleRate, 48000u) << "settings are kept";
    EXPECT_EQ(m.device.Status().mSampleRate, 48000u);
    EXPECT_NE(DrainLog(m.device).find("VexaDeviceHandleUnPlug\n"), std::string::npos);
}

TEST(UnPlug, ReplugTakesTheSettingsOfTheFirstUnitPresentAgain)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& e1 = machine.AddExpansionUnit(70);
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(e1.HandlePlugIn(), 0u);
    // The expansion unit unplugs, the main unit's stored settings change while it is away, and on
    // replugging it takes the main unit's changed value because the main unit is the first unit
    // present.
    e1.HandleUnPlug();
    main.MutableStoredSettings().mControlProtocol = 3;
    ASSERT_EQ(e1.HandlePlugIn(), 0u);
    EXPECT_EQ(e1.StoredSettings().mControlProtocol, 3u);
    // After the replug it is again unit index 1 and holds its request handles again.
    EXPECT_EQ(e1.Status().mUnitIndex, 1);
    EXPECT_EQ(e1.HeldNow().mRequestHandles, 7u);
}
