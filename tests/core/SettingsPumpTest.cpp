// The settings pump on a plugged main unit: what each changed field does to
// the unit and the device, the order of the writes, one write in flight, and
// how the pump carries on after writes that fail.
#include "tests/core/support/CoreMachine.h"

#include "platform/kernel/Irql.h"
#include "protocol/ControlWord.h"
#include "protocol/OverloadGain.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace coretest;
using namespace protocol;
using sim::DeliveryMode;

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Each id is the byte offset of a member of SettingsBlock. The same number is passed to
// StoreParameter as the field to change, and Field uses it to read four bytes from that position.
constexpr uint32_t kClock = offsetof(SettingsBlock, mClockSource);
constexpr uint32_t kRate = offsetof(SettingsBlock, mSampleRate);
constexpr uint32_t kP16 = offsetof(SettingsBlock, mParameter16);
constexpr uint32_t kLatency = offsetof(SettingsBlock, mLatency);
constexpr uint32_t kP24 = offsetof(SettingsBlock, mParameter24);
constexpr uint32_t kMaster = offsetof(SettingsBlock, mMasterFaderMode);
constexpr uint32_t kOverload = offsetof(SettingsBlock, mOverloadThreshold);
constexpr uint32_t kP48 = offsetof(SettingsBlock, mParameter48);
constexpr uint32_t kCoax = offsetof(SettingsBlock, mCoaxSource);
constexpr uint32_t kP56 = offsetof(SettingsBlock, mParameter56);
constexpr uint32_t kProtocol = offsetof(SettingsBlock, mControlProtocol);
constexpr uint32_t kP64 = offsetof(SettingsBlock, mParameter64);
constexpr uint32_t kInputMask = offsetof(SettingsBlock, mInputStreamMask);
constexpr uint32_t kOutputMask = offsetof(SettingsBlock, mOutputStreamMask);
constexpr uint32_t kConverterDelay = offsetof(SettingsBlock, mConverterDelay);

// Every field the pump compares.
constexpr uint32_t kPumpFields[] = {kClock, kRate, kP16, kLatency, kP24, offsetof(SettingsBlock, mParameter28),
                                    kMaster, kOverload, kP48, kCoax, kP56, kProtocol, kInputMask, kOutputMask,
                                    kConverterDelay};

uint32_t Field(const SettingsBlock& block, uint32_t id)
{
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + id, sizeof value);
    return value;
}

// The register writes a unit answered, in order.
Writes RegisterWrites(const sim::Unit& unit)
{
    // Only writes the unit answered are collected, so a write dropped on the bus or sent to a gone
    // unit is missing from the result.
    Writes writes;
    for (const sim::UnitAccess& access : unit.Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write && access.mAnswered) {
            writes.emplace_back(access.mOffset, access.mValue);
        }
    }
    return writes;
}

std::string Show(const Writes& writes)
{
    std::string text;
    char item[32];
    for (const auto& [offset, value] : writes) {
        // Each write becomes " OFFSET<-VALUE" in hex with the offset padded to three digits. For
        // example, offset 0x10 and value 0x103 give " 010<-103". Comparing these strings makes a
        // failed expectation print readable writes.
        std::snprintf(item, sizeof item, " %03X<-%X", offset, value);
        text += item;
    }
    return text;
}

// device points into machine, so it is valid only until the next Plug replaces machine.
class SettingsPump : public ::testing::Test {
protected:
    // Plugged at rest, with completions delivered as `mode` says.
    // A new machine each time: the previous one's device goes with it.
    void Plug(DeliveryMode mode = DeliveryMode::Inline)
    {
        // Assigning a new machine destroys the old one and the device inside it, so device is
        // reassigned on the next line and never left pointing at the old device.
        machine = std::make_unique<CoreMachine>();
        device = &machine->AddMainUnit();
        // Mode and latency are set before HandlePlugIn. SettleWrites then finishes whatever the
        // plug-in left in flight, so each test starts with the pump idle.
        device->Completions().SetMode(mode);
        device->Completions().SetLatency(4);
        ASSERT_EQ(device->HandlePlugIn(), 0u);
        device->SettleWrites();
        ASSERT_FALSE(device->SettingsPumpBusy());
        // The access log is cleared so RegisterWrites sees only the writes the test itself causes.
        unit().ClearAccesses();
    }

    void StartAudio()
    {
        ASSERT_EQ(device->StartAudio(), 0u);
        // The writes made by starting audio are cleared for the same reason, so a row's expected
        // writes exclude them.
        unit().ClearAccesses();
    }

    // Passes only when the pump is idle and every compared field of the applied copy equals the
    // working copy, that is, when nothing is left for a step to write.
    void ExpectCaughtUp()
    {
        EXPECT_FALSE(device->SettingsPumpBusy());
        for (uint32_t id : kPumpFields) {
            EXPECT_EQ(Field(device->AppliedSettings(), id), Field(device->WorkingSettings(), id)) << "field " << id;
        }
    }

    // This handle is the key under which Writes() counts in-flight and maximum in-flight writes
    // for the settings pump.
    const void* SettingsHandle() const { return device->PurposeHandle(core::RequestPurpose::Settings); }
    sim::Unit& unit() { return device->SimUnit(); }

    std::unique_ptr<CoreMachine> machine;
    TestPlatformDevice* device = nullptr;
};

} // namespace

TEST_F(SettingsPump, EachFieldHasItsEffect)
{
    const uint32_t gain = OverloadRegisterValue(50);
    // Empty optional members mean "unchanged". Through value_or, bufferFrames falls back to the
    // frame count before the store, and each indicator falls back to its earlier value. modeBit is
    // checked only when it is set.
    const struct Row {
        const char* what;
        std::optional<std::pair<uint32_t, uint32_t>> preset = {};
        bool audio;
        uint32_t id, value;
        Writes writes;
        uint32_t bufferSizeChanges, streamMaskChanges;
        std::optional<uint32_t> bufferFrames = {}, modeBit = {};
        std::optional<uint8_t> i52 = {}, i53 = {}, i54 = {}, i55 = {};
    } rows[] = {
        {.what = "clock, audio stopped", .audio = false, .id = kClock, .value = 3,
         .writes = {{kRegRateClock, 0x103}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "rate, audio stopped", .audio = false, .id = kRate, .value = 96000,
         .writes = {{kRegRateClock, 0x8201}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "clock, audio running", .audio = true, .id = kClock, .value = 2,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "protocol", .audio = false, .id = kProtocol, .value = 3,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0, .modeBit = 4},
        {.what = "unknown protocol", .audio = false, .id = kProtocol, .value = 9,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0, .modeBit = 0},
        {.what = "converter delay", .audio = false, .id = kConverterDelay, .value = 1,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "parameter 16", .audio = false, .id = kP16, .value = 2,
         .writes = {{kRegControl, 0x2001000}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "parameter 16 unknown", .audio = false, .id = kP16, .value = 7,
         .writes = {{kRegControl, 0}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "latency, audio stopped", .audio = false, .id = kLatency, .value = 6,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0, .bufferFrames = 1024},
        {.what = "latency past the table", .audio = false, .id = kLatency, .value = 9,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0, .bufferFrames = 256},
        {.what = "latency, audio running", .audio = true, .id = kLatency, .value = 2,
         .writes = {}, .bufferSizeChanges = 1, .streamMaskChanges = 0},
        {.what = "parameter 24", .audio = false, .id = kP24, .value = 0,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 1},
        {.what = "input mask", .audio = false, .id = kInputMask, .value = 3,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 1},
        {.what = "output mask", .audio = false, .id = kOutputMask, .value = 0x30000,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 1},
        {.what = "master fader 2", .audio = false, .id = kMaster, .value = 2,
         .writes = {{kRegControl, 0x4000}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "master fader 3", .audio = false, .id = kMaster, .value = 3,
         .writes = {{kRegControl, 0x400000}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "overload past the table", .audio = false, .id = kOverload, .value = 60,
         .writes = {{kRegOverload, gain}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "overload 0", .audio = false, .id = kOverload, .value = 0,
         .writes = {{kRegOverload, 32767u << 16 | 0x104}}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
        {.what = "parameter 48 to 4, coax 2", .preset = std::pair{kCoax, 2u}, .audio = false, .id = kP48, .value = 4,
         .writes = {{kRegControl, 0x80400}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 4, .i53 = 6, .i54 = 4, .i55 = 5},
        {.what = "parameter 48 to 2", .audio = false, .id = kP48, .value = 2,
         .writes = {{kRegControl, 0x840800}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 2, .i53 = 6, .i54 = 5, .i55 = 5},
        {.what = "parameter 48 unknown", .audio = false, .id = kP48, .value = 9,
         .writes = {{kRegControl, 0}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 6, .i53 = 6, .i54 = 5, .i55 = 5},
        {.what = "coax 2", .audio = false, .id = kCoax, .value = 2,
         .writes = {{kRegControl, 0x200}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 6, .i53 = 6, .i54 = 4, .i55 = 5},
        {.what = "coax 2, parameter 48 4", .preset = std::pair{kP48, 4u}, .audio = false, .id = kCoax, .value = 2,
         .writes = {{kRegControl, 0x200}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 4, .i53 = 6, .i54 = 4, .i55 = 5},
        {.what = "parameter 56", .audio = false, .id = kP56, .value = 2,
         .writes = {{kRegControl, 0x100}}, .bufferSizeChanges = 0, .streamMaskChanges = 0,
         .i52 = 6, .i53 = 5, .i54 = 5, .i55 = 1},
        {.what = "parameter 64", .audio = false, .id = kP64, .value = 5,
         .writes = {}, .bufferSizeChanges = 0, .streamMaskChanges = 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh plug for each row keeps earlier rows' stores out of this row's settings and log.
        Plug();
        if (row.audio) {
            StartAudio();
        }
        // The preset is stored first and its accesses cleared, so writes compares only what the
        // row's own store produced. The two coax rows expect the same control write but different
        // indicator 52 values.
        if (row.preset) {
            device->StoreParameter(row.preset->first, row.preset->second);
            unit().ClearAccesses();
        }
        // Values are snapshotted before the store so the counters are checked as differences and
        // unset expectations as "unchanged".
        const StatusBlock before = device->Status();
        const uint32_t framesBefore = device->BufferFrames();
        const uint32_t bufferSizeChanges = device->BufferSizeChanges();
        const uint32_t streamMaskChanges = device->StreamMaskChanges();

        // Plug defaults to Inline delivery, and nothing settles after this call. The checks below
        // therefore rely on the whole pass, completions included, running inside StoreParameter.
        device->StoreParameter(row.id, row.value);

        EXPECT_EQ(Show(RegisterWrites(unit())), Show(row.writes));
        // The stored copy keeps the raw value even where it is unknown. For example, protocol 9
        // still reads back 9 although the row expects mode bit 0.
        EXPECT_EQ(Field(device->StoredSettings(), row.id), row.value);
        ExpectCaughtUp();
        // A latency change with audio running counts one buffer size change and leaves
        // BufferFrames alone. With audio stopped it changes BufferFrames instead: 6 gives 1024,
        // and 9 gives 256.
        EXPECT_EQ(device->BufferSizeChanges() - bufferSizeChanges, row.bufferSizeChanges);
        EXPECT_EQ(device->StreamMaskChanges() - streamMaskChanges, row.streamMaskChanges);
        EXPECT_EQ(device->BufferFrames(), row.bufferFrames.value_or(framesBefore));
        if (row.modeBit) {
            EXPECT_EQ(device->SurfaceModeBit(), *row.modeBit);
        }
        const StatusBlock& status = device->Status();
        EXPECT_EQ(status.mIndicator52, row.i52.value_or(before.mIndicator52));
        EXPECT_EQ(status.mIndicator53, row.i53.value_or(before.mIndicator53));
        EXPECT_EQ(status.mIndicator54, row.i54.value_or(before.mIndicator54));
        EXPECT_EQ(status.mIndicator55, row.i55.value_or(before.mIndicator55));
        // For clock and rate rows, the status, stream clock and stream rate must all agree with
        // the working settings, whether or not the row expected a register write.
        if (row.id == kClock || row.id == kRate) {
            EXPECT_EQ(status.mActiveClock, device->WorkingSettings().mClockSource);
            EXPECT_EQ(status.mSampleRate, device->WorkingSettings().mSampleRate);
            EXPECT_EQ(device->StreamClock(), device->WorkingSettings().mClockSource);
            EXPECT_EQ(device->StreamRate(), device->WorkingSettings().mSampleRate);
        }
    }
}

TEST_F(SettingsPump, ChangedFieldsGoOutOneWriteAtATimeInStepOrder)
{
    // Queued delivery holds each completion until DrainOne, so the test can watch the writes leave
    // one by one.
    Plug(DeliveryMode::Queued);
    // The first store issues parameter 16's write at once. The others change fields while it is in
    // flight and are written from later completions.
    for (auto [id, value] : {std::pair{kP16, 2u}, {kMaster, 2u}, {kOverload, 40u}, {kP48, 3u}, {kCoax, 2u},
                             {kP56, 2u}, {kClock, 4u}}) {
        device->StoreParameter(id, value);
    }
    // Each step starts again from the first field: the clock, stored last, is
    // the next write after the one already in flight.
    const Writes expected = {{kRegControl, 0x2001000}, {kRegRateClock, 0x104}, {kRegControl, 0x4000},
                             {kRegOverload, OverloadRegisterValue(40)}, {kRegControl, 0x48800},
                             {kRegControl, 0x200}, {kRegControl, 0x100}};
    // Before each drain, done writes have been answered and exactly one is in flight. Draining
    // that completion finishes the write and issues the next step.
    for (size_t done = 0; done < expected.size(); ++done) {
        EXPECT_EQ(RegisterWrites(unit()).size(), done) << "each write leaves from the completion of the one before";
        EXPECT_EQ(device->Writes().InFlight(SettingsHandle()), 1u);
        ASSERT_TRUE(device->Completions().DrainOne());
    }
    EXPECT_EQ(Show(RegisterWrites(unit())), Show(expected));
    // A maximum of one in flight means no two writes ever overlapped. An empty queue means the
    // last completion started no further write.
    EXPECT_EQ(device->Writes().MaxInFlight(SettingsHandle()), 1u);
    EXPECT_EQ(device->Completions().QueuedCount(), 0u);
    ExpectCaughtUp();
}

TEST_F(SettingsPump, AWriteThatCannotBeIssuedIsSkippedAndNotRetried)
{
    Plug(DeliveryMode::Queued);
    device->StoreParameter(kP16, 2);
    // These are injected while parameter 16's write is in flight, so they hit the later issues to
    // the overload and control registers. The overload write and the master fader's control write
    // both fail to issue.
    device->Writes().InjectIssueResult(coretest::kIssueFailed, 1, kRegOverload);
    device->Writes().InjectIssueResult(coretest::kIssueNoMemory, 1, kRegControl);
    device->StoreParameter(kOverload, 40);
    device->StoreParameter(kMaster, 2); // not issued either
    device->StoreParameter(kP56, 2);
    device->SettleWrites();
    // Only the parameter 16 and parameter 56 writes reached the unit, yet ExpectCaughtUp passes. A
    // write that could not be issued still counts as applied.
    EXPECT_EQ(Show(RegisterWrites(unit())), Show({{kRegControl, 0x2001000}, {kRegControl, 0x100}}));
    ExpectCaughtUp();

    // Changing parameter 56 again yields one more control write, three in total. The overload and
    // master fader values skipped earlier are not sent again.
    device->StoreParameter(kP56, 1);
    device->SettleWrites();
    EXPECT_EQ(RegisterWrites(unit()).back(), std::pair(kRegControl, 0x10000u)) << "the skipped ones stay skipped";
    EXPECT_EQ(RegisterWrites(unit()).size(), 3u);
}

TEST_F(SettingsPump, AWriteLostOnTheBusStillMovesThePumpOn)
{
    Plug(DeliveryMode::Queued);
    // Parameter 16's control write completes with a no-node status and is never answered. The pump
    // still moves on to the overload write, which is the only write recorded.
    device->Writes().InjectBusStatus(coretest::kWriteStatusNoNode, 1, kRegControl);
    device->StoreParameter(kP16, 2);
    device->StoreParameter(kOverload, 40);
    device->SettleWrites();
    EXPECT_EQ(Show(RegisterWrites(unit())), Show({{kRegOverload, OverloadRegisterValue(40)}}));
    ExpectCaughtUp();

    // With the unit gone, no write is answered, but the applied copy still catches up with the
    // working copy and the pump goes idle.
    unit().SetGone(true);
    device->StoreParameter(kP56, 2);
    device->StoreParameter(kMaster, 2);
    device->SettleWrites();
    ExpectCaughtUp();
}

TEST_F(SettingsPump, AnUnplugEndsThePassWithTheWriteInFlight)
{
    Plug(DeliveryMode::Queued);
    device->StoreParameter(kP16, 2);
    device->StoreParameter(kOverload, 40);
    // Unplugging happens while parameter 16's write is in flight and the overload change is still
    // waiting for its step.
    device->HandleUnPlug(); // its request handles are gone
    unit().ClearAccesses();
    // Settling delivers the in-flight completion, and the pass ends there, so the overload value
    // is never written.
    device->SettleWrites();
    EXPECT_EQ(Show(RegisterWrites(unit())), Show({{kRegControl, 0x2001000}})) << "only the write already on the bus";
    EXPECT_FALSE(device->SettingsPumpBusy());

    unit().ClearAccesses();
    // After the unplug a store only changes the working settings. No access reaches the unit and
    // the pump stays idle.
    device->StoreParameter(kP56, 2);
    device->SettleWrites();
    EXPECT_TRUE(unit().Accesses().empty()) << "recorded only, until the next plug-in";
    EXPECT_EQ(device->WorkingSettings().mParameter56, 2u);
}

TEST_F(SettingsPump, EveryDeliveryEndsInTheSameState)
{
    struct End {
        uint32_t rateClock, control, overload;
        uint8_t i52, i53, i54, i55;
        bool operator==(const End&) const = default;
    };
    std::optional<End> inlineEnd;
    for (DeliveryMode mode : {DeliveryMode::Inline, DeliveryMode::Scheduled, DeliveryMode::Queued,
                              DeliveryMode::Worker}) {
        SCOPED_TRACE(int(mode));
        Plug(mode);
        for (auto [id, value] : {std::pair{kRate, 48000u}, {kP48, 4u}, {kCoax, 2u}, {kOverload, 3u}, {kP16, 3u},
                                 {kP56, 2u}, {kLatency, 3u}}) {
            device->StoreParameter(id, value);
        }
        device->SettleWrites();
        ExpectCaughtUp();
        const StatusBlock& status = device->Status();
        const End end{unit().Register(kRegRateClock), unit().Register(kRegControl), unit().Register(kRegOverload),
                      status.mIndicator52, status.mIndicator53, status.mIndicator54, status.mIndicator55};
        // Inline runs first and its end state becomes the reference. It is also checked outright:
        // the control register decodes to parameter 16 = 3, master fader 1, parameter 48 = 4, coax
        // 2 and parameter 56 = 2.
        if (!inlineEnd) {
            inlineEnd = end;
            EXPECT_EQ(end.rateClock, 0x201u);
            EXPECT_EQ(DecodeControlFields(end.control), (ControlFields{3, 1, 4, 2, 2}));
        }
        EXPECT_TRUE(end == *inlineEnd);
        // Latency 3 must give 128 buffer frames whichever way completions are delivered.
        EXPECT_EQ(device->BufferFrames(), 128u);
    }
}

TEST_F(SettingsPump, AChangeStoredAfterThePassWentByStillReachesTheUnit)
{
    Plug(DeliveryMode::Queued);
    device->StoreParameter(kOverload, 40);
    device->StoreParameter(kInputMask, 3);
    // The mask step runs in the overload write's completion, past parameter
    // 16; a store there is brought back by its kick alone.
    bool stored = false;
    // This hook runs inside the stream mask step, in the overload write's completion at dispatch
    // level. The step has already passed parameter 16, so the store relies on its own kick.
    device->mDuringStreamMasksChanged = [&] {
        EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Dispatch);
        stored = true;
        device->StoreParameter(kP16, 3);
    };
    device->SettleWrites();
    ASSERT_TRUE(stored);
    EXPECT_EQ(DecodeControlFields(unit().Register(kRegControl)).mParameter16, 3u);
    // The control register is written exactly once, carrying parameter 16 = 3. The change was
    // picked up by the pass its kick started, not by an earlier control write.
    EXPECT_EQ(unit().WritesTo(kRegControl), std::vector<uint32_t>{0x4001000});
    ExpectCaughtUp();
}

TEST_F(SettingsPump, RunsFromCompletionsAtDispatchWithoutBlocking)
{
    std::vector<std::string> verifier;
    std::mutex verifierLock;
    // Verifier messages are collected from before the plug-in so any complaint raised during the
    // test is caught. The previous handler is restored before the result is checked.
    const kernel::VerifierHandler previous = kernel::SetVerifierHandler([&](const std::string& message) {
        std::lock_guard guard(verifierLock);
        verifier.push_back(message);
    });
    // Scheduled delivery runs completions from the virtual clock, so every step after the first
    // runs in a completion.
    Plug(DeliveryMode::Scheduled);
    StartAudio();
    // The first store's write is in flight, so every later step runs in a
    // completion.
    device->StoreParameter(kP16, 2);
    for (auto [id, value] : {std::pair{kLatency, 2u}, {kInputMask, 7u}, {kRate, 88200u}, {kClock, 3u},
                             {kOverload, 1u}}) {
        device->StoreParameter(id, value);
    }
    device->SettleWrites();
    ExpectCaughtUp();
    // The latency change with audio running makes exactly one buffer size change, and it happens
    // at dispatch level.
    EXPECT_EQ(device->BufferSizeChanges(), 1u);
    EXPECT_TRUE(device->BufferSizeChangedAtDispatch());
    EXPECT_EQ(device->StreamRate(), 88200u);
    kernel::SetVerifierHandler(previous);
    // Google Test evaluates the streamed message only on failure, so front() is read only when
    // verifier is not empty.
    EXPECT_TRUE(verifier.empty()) << verifier.front();
}

TEST_F(SettingsPump, StoresFromTwoThreadsEndWithTheUnitInLine)
{
    Plug(DeliveryMode::Worker);
    // Each entry gives a field and its first and last stored value. store picks uniformly in that
    // range, so overload draws random() % 51, giving 0 to 50.
    const struct {
        uint32_t id, first, last;
    } fields[] = {{kClock, 1, 4}, {kP16, 1, 3}, {kLatency, 1, 7}, {kMaster, 1, 2}, {kOverload, 0, 50},
                  {kP48, 1, 4},   {kCoax, 1, 2}, {kP56, 1, 2},    {kProtocol, 1, 5}};
    const uint32_t rates[] = {44100, 48000, 88200, 96000};
    auto store = [&](uint32_t seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 400; ++i) {
            const auto& field = fields[random() % std::size(fields)];
            device->StoreParameter(field.id, field.first + random() % (field.last - field.first + 1));
            // About one iteration in eight also stores one of the four rates, so rate changes
            // interleave with the other fields.
            if (random() % 8 == 0) {
                device->StoreParameter(kRate, rates[random() % 4]);
            }
        }
    };
    // Fixed seeds repeat each thread's sequence of stores, though the interleaving of the two
    // threads can differ from run to run.
    std::thread first(store, 1);
    std::thread second(store, 2);
    first.join();
    second.join();
    device->SettleWrites();

    ExpectCaughtUp();
    const SettingsBlock& working = device->WorkingSettings();
    // At rest, each register must equal the value computed from the final working settings,
    // whichever thread stored last.
    EXPECT_EQ(unit().Register(kRegRateClock), RateClockValue(working.mClockSource, working.mSampleRate));
    const ControlFields fieldsOnUnit = DecodeControlFields(unit().Register(kRegControl));
    EXPECT_EQ(fieldsOnUnit, (ControlFields{working.mParameter16, working.mMasterFaderMode, working.mParameter48,
                                           working.mCoaxSource, working.mParameter56}));
    EXPECT_EQ(unit().Register(kRegOverload), OverloadRegisterValue(working.mOverloadThreshold));
    // Concurrent stores from both threads and worker completions still never put more than one
    // settings write in flight.
    EXPECT_EQ(device->Writes().MaxInFlight(SettingsHandle()), 1u);
}
