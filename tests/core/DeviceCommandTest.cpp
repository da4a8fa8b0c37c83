// Device commands through the command entry, as user mode reaches them:
// buffered requests, the length rules, the result mapping, and what each
// command does to the unit and the device.
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/CoreTestText.h"

#include "busdriver/core/CommandEntry.h"
#include "protocol/BrioRequests.h"
#include "protocol/DeviceCommands.h"
#include "protocol/InputMonitor.h"
#include "protocol/OverloadGain.h"
#include "protocol/ParameterRecord.h"
#include "protocol/RegisterAccess.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// Copies `length` raw bytes from `data` into a vector. The tests use it to build request buffers
// from records, and to compare the bytes the simulated unit saw with what was sent.
std::vector<uint8_t> Bytes(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

// Reads a record from the start of a reply's output buffer. It copies at most `sizeof record`
// bytes, so a shorter buffer leaves the rest of the value-initialised record at zero instead of
// reading past the end.
template <typename Record>
Record ReplyAs(const IoctlReply& reply)
{
    Record record{};
    std::memcpy(&record, reply.mOut.data(), std::min(sizeof record, reply.mOut.size()));
    return record;
}

// Builds a request with the tag and format version the command accepts, so rows vary only the id
// and the value. Rows that need a wrong tag or version build the aggregate directly, in the same
// field order.
ParameterRecord Parameter(uint32_t id, uint32_t value) { return {kTag, kFormatVersion, id, value}; }

// Starts from a zeroed record and copies at most `sizeof mName - 1` characters of the name. The
// last byte therefore stays NUL, and a longer name is cut.
BrioRecord Named(uint32_t serial, const char* name)
{
    BrioRecord record{};
    record.mSerial = serial;
    std::strncpy(record.mName, name, sizeof record.mName - 1);
    return record;
}

// Replaces the device's stored Brio list. The whole array is zeroed first, so every slot past
// `serials.size()` is left with serial 0. The first slots get default records for the given
// serials, zeros included. The vector must not hold more serials than the block has records.
void SetList(TestPlatformDevice& device, const std::vector<uint32_t>& serials)
{
    SettingsBlock& block = device.MutableStoredSettings();
    std::memset(block.mBrioRecords, 0, sizeof block.mBrioRecords);
    for (size_t i = 0; i < serials.size(); ++i) {
        block.mBrioRecords[i] = MakeDefaultBrioRecord(serials[i]);
    }
}

// Lists the serial of every record in the block in order, empty slots included. Comparisons
// therefore cover the whole fixed-length list, not only the filled front.
std::vector<uint32_t> Serials(const SettingsBlock& block)
{
    std::vector<uint32_t> serials;
    for (const BrioRecord& record : block.mBrioRecords) {
        serials.push_back(record.mSerial);
    }
    return serials;
}

// 110 cells whose low bytes spell `text`, padded with blanks; the high byte of
// each is `high`, so the narrow and wide replies tell apart.
struct Cells {
    // Slots past the end of `text` get a blank. `strlen` is taken on each pass, so `text` must be
    // NUL-terminated.
    Cells(const char* text, uint16_t high)
    {
        for (uint32_t i = 0; i < kDisplayCells; ++i) {
            const char c = i < std::strlen(text) ? text[i] : ' ';
            // The high byte is `high` and the low byte is the character. For example, 'd' (0x64)
            // with `high` 0x01 gives 0x0164.
            mCells[i] = uint16_t(high << 8 | uint8_t(c));
        }
    }
    // Keeps only the low byte of each cell. The result is the kDisplayCells-character string that
    // a narrow display-text reply should hold byte for byte.
    std::string Narrow() const
    {
        std::string text;
        for (uint16_t cell : mCells) {
            text += char(cell & 0xFF);
        }
        return text;
    }
    uint16_t mCells[kDisplayCells];
};

// Each test gets its own machine with a main unit added but not plugged in. Tests that need a live
// unit call PlugMain first, and the register test relies on starting unplugged.
class CoreCommands : public ::testing::Test {
protected:
    // `machine` is declared before `main`, so it is constructed before this initialiser calls it.
    // Swapping the two member declarations would call AddMainUnit on an unconstructed machine.
    CoreCommands() : main(machine.AddMainUnit()) {}

    // On failure this ASSERT returns only from the helper, so the calling test keeps running; the
    // failure is still recorded.
    void PlugMain() { ASSERT_EQ(main.HandlePlugIn(), 0u); }

    // Adds and plugs in an expansion unit with the given serial. It checks with EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    TestPlatformDevice& PlugExpansion(uint32_t serial)
    {
        TestPlatformDevice& unit = machine.AddExpansionUnit(serial);
        EXPECT_EQ(unit.HandlePlugIn(), 0u);
        return unit;
    }

    CoreMachine machine;
    TestPlatformDevice& main;
};

} // namespace

TEST_F(CoreCommands, LengthRulesDecideStatusAndReplyBytes)
{
    PlugMain();
    // Gives the main unit display cells, so the display-text rows have something to answer with.
    // Without cells that read fails, as the display test shows.
    const Cells cells("display", 0x01);
    main.OnDisplayChanged(cells.mCells);

    // A well-formed request for each command; a row sends its first `in`
    // bytes (zeros past the end).
    auto request = [](uint32_t command) -> std::vector<uint8_t> {
        // Commands with no case get an empty request. The loop below pads it with zeros up to the
        // row's input length.
        switch (command) {
        case CmdWriteLog: return Bytes("hello", 5);
        case CmdSetEnableFlags: { const uint32_t flags = kEnableMidi; return Bytes(&flags, 4); }
        case CmdWriteRegister: { const RegisterAccess access{0x3F0, 5}; return Bytes(&access, sizeof access); }
        case CmdReadRegister: { const uint32_t offset = kRegArmVersion; return Bytes(&offset, 4); }
        case CmdSetParameter: { const ParameterRecord p = Parameter(kLastParameterId, 1); return Bytes(&p, sizeof p); }
        case CmdSetInputMonitor: { const InputMonitorRequest r{1, 1, 0x20000000, 0x40000000}; return Bytes(&r, sizeof r); }
        case CmdSetBrioRecord: { const BrioRecord r = Named(77, "x"); return Bytes(&r, sizeof r); }
        case CmdSetBrioLed: { const BrioLedRequest r{77, 1, 1}; return Bytes(&r, sizeof r); }
        case CmdSwapBrioRecords: { const BrioSwapRequest r{77, 78}; return Bytes(&r, sizeof r); }
        default: return {};
        }
    };
    // Marks rows that reach HandleDeviceControl with a null buffer, bypassing the buffered-request
    // helper.
    constexpr bool kNoBuffer = false;
    const NtStatus ok = kStatusSuccess;
    const NtStatus bad = kStatusInvalidParameter;
    // Each row gives the input and output lengths sent, the expected status, and the byte count
    // reported back. The table shows several length rules. Some commands accept any output at
    // least the reply size and report only the reply size: CmdGetChangeCount answers 4 bytes for
    // an 8-byte buffer. CmdGetEnableFlags and CmdReadRegister need exactly 4. MIDI blocks may be
    // up to 64 bytes. Flash blocks must be between 1 and 8192. Unknown commands 27 and 255 succeed
    // with nothing returned.
    const struct Row {
        uint32_t command, in, out;
        NtStatus status;
        uint32_t bytes;
        bool buffer = true;
    } rows[] = {
        {.command = CmdReadLog, .in = 0, .out = 16, .status = ok, .bytes = 16},
        {.command = CmdReadLog, .in = 0, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdGetChangeCount, .in = 0, .out = 3, .status = bad, .bytes = 0},
        {.command = CmdGetChangeCount, .in = 0, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdGetChangeCount, .in = 0, .out = 8, .status = ok, .bytes = 4},
        {.command = CmdGetChangeCount, .in = 0, .out = 4, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdReadSettings, .in = 0, .out = 1167, .status = bad, .bytes = 0},
        {.command = CmdReadSettings, .in = 0, .out = 1168, .status = ok, .bytes = 1168},
        {.command = CmdReadSettings, .in = 0, .out = 2000, .status = ok, .bytes = 1168},
        {.command = CmdReadStatus, .in = 0, .out = 131, .status = bad, .bytes = 0},
        {.command = CmdReadStatus, .in = 0, .out = 132, .status = ok, .bytes = 132},
        {.command = CmdWriteLog, .in = 5, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteLog, .in = 5, .out = 0, .status = ok, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdSetEnableFlags, .in = 3, .out = 0, .status = bad, .bytes = 0},
        {.command = CmdSetEnableFlags, .in = 4, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetEnableFlags, .in = 8, .out = 0, .status = bad, .bytes = 0},
        {.command = CmdSetEnableFlags, .in = 4, .out = 0, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdGetEnableFlags, .in = 0, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdGetEnableFlags, .in = 0, .out = 3, .status = bad, .bytes = 0},
        {.command = CmdGetEnableFlags, .in = 0, .out = 8, .status = bad, .bytes = 0},
        {.command = CmdWriteMidiOutBlock, .in = 8, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteMidiOutBlock, .in = 0, .out = 4, .status = ok, .bytes = 0},
        {.command = CmdWriteMidiOutBlock, .in = 64, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteMidiOutBlock, .in = 65, .out = 0, .status = bad, .bytes = 0},
        {.command = CmdWriteMidiOutBlock, .in = 8, .out = 0, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdWriteRegister, .in = 8, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteRegister, .in = 7, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteRegister, .in = 8, .out = 0, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdReadRegister, .in = 4, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdReadRegister, .in = 4, .out = 8, .status = bad, .bytes = 0},
        {.command = CmdReadRegister, .in = 4, .out = 3, .status = bad, .bytes = 0},
        {.command = CmdWriteFlashBuffer, .in = 0, .out = 4, .status = ok, .bytes = 0},
        {.command = CmdWriteFlashBuffer, .in = 8192, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdWriteFlashBuffer, .in = 8193, .out = 0, .status = bad, .bytes = 0},
        {.command = CmdWriteFlashBuffer, .in = 0, .out = 0, .status = bad, .bytes = 0},
        {.command = CmdSetParameter, .in = 15, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetParameter, .in = 16, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetPanelAttached, .in = 3, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetInputMonitor, .in = 15, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdGetDisplayRevision, .in = 0, .out = 3, .status = bad, .bytes = 0},
        {.command = CmdGetDisplayRevision, .in = 0, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdReadDisplayText, .in = 0, .out = 109, .status = bad, .bytes = 0},
        {.command = CmdReadDisplayText, .in = 0, .out = 110, .status = ok, .bytes = 110},
        {.command = CmdSetPanelToggle, .in = 0, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdGetBrioListCount, .in = 0, .out = 3, .status = bad, .bytes = 0},
        {.command = CmdGetBrioListCount, .in = 0, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdReadBrioList, .in = 0, .out = 1087, .status = bad, .bytes = 0},
        {.command = CmdReadBrioList, .in = 0, .out = 1088, .status = ok, .bytes = 1088},
        {.command = CmdSetBrioRecord, .in = 67, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetBrioRecord, .in = 68, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSetBrioLed, .in = 11, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdSwapBrioRecords, .in = 7, .out = 0, .status = ok, .bytes = 0},
        {.command = CmdMixerRequest, .in = 24, .out = 24, .status = ok, .bytes = 0},
        {.command = CmdGetOwnDisplayRevision, .in = 0, .out = 4, .status = ok, .bytes = 4},
        {.command = CmdGetOwnDisplayRevision, .in = 0, .out = 4, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = CmdReadOwnDisplayText, .in = 0, .out = 110, .status = ok, .bytes = 110},
        {.command = CmdReadDisplayTextW, .in = 0, .out = 219, .status = bad, .bytes = 0},
        {.command = CmdReadDisplayTextW, .in = 0, .out = 220, .status = ok, .bytes = 220},
        {.command = CmdReadOwnDisplayTextW, .in = 0, .out = 220, .status = ok, .bytes = 220},
        {.command = CmdReadOwnDisplayTextW, .in = 0, .out = 220, .status = bad, .bytes = 0, .buffer = kNoBuffer},
        {.command = 27, .in = 4, .out = 4, .status = ok, .bytes = 0},
        {.command = 255, .in = 0, .out = 64, .status = ok, .bytes = 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << row.command << " in " << row.in << " out " << row.out
                                        << (row.buffer ? "" : " without a buffer"));
        // Without a buffer, status and byte count come straight from the completion. Commands that
        // need data are refused here, while CmdWriteLog still succeeds.
        if (!row.buffer) {
            const core::CommandCompletion completion =
                core::HandleDeviceControl(main, CommandCode(row.command), nullptr, row.in, row.out, false);
            EXPECT_EQ(completion.mStatus, row.status);
            EXPECT_EQ(completion.mInformation, row.bytes);
            continue;
        }
        // The request is padded with zeros to `row.in`, but only `row.in` bytes are passed on. A
        // 16-byte ParameterRecord sent with `in` 15 therefore arrives one byte short.
        std::vector<uint8_t> in = request(row.command);
        in.resize(std::max<size_t>(in.size(), row.in), 0);
        const IoctlReply reply = SendIoctl(main, CommandCode(row.command), in.data(), row.in, row.out);
        EXPECT_EQ(reply.mStatus, row.status);
        EXPECT_EQ(reply.mInformation, row.bytes);
        // Counts output bytes still holding the fill value. At least `out - bytes` must remain, so
        // the entry copies back no more than it reports. For example, CmdGetChangeCount with an
        // 8-byte buffer must leave at least 4 bytes untouched.
        const size_t untouched = size_t(std::count(reply.mOut.begin(), reply.mOut.end(), kUntouchedOutput));
        EXPECT_GE(untouched, row.out - row.bytes) << "only reply bytes are copied back";
    }
}

TEST_F(CoreCommands, TheEntryDecodesTheFunctionFieldAndServesBufferedCodesOnly)
{
    PlugMain();
    // Taken before the loop. Each four-byte reply below must equal it, so serving
    // CmdGetChangeCount does not itself move the count.
    const uint32_t count = main.StatusChangeCount();
    // Codes are varied around CmdGetChangeCount. Setting bits 0x4000 or clearing the upper 16 bits
    // still serves the command. Setting either low method bit (| 1, | 3) is refused, as is
    // CmdReadSettings | 2. A code whose function field is 0x7FF, and command 256 from a 32-bit
    // caller, succeed with no reply bytes.
    const struct Row {
        uint32_t code;
        bool caller32Bit;
        NtStatus status;
        uint32_t bytes;
    } rows[] = {
        {CommandCode(CmdGetChangeCount), false, kStatusSuccess, 4},
        {CommandCode(CmdGetChangeCount), true, kStatusSuccess, 4},
        {CommandCode(CmdGetChangeCount) | 0x4000, false, kStatusSuccess, 4}, // access is not looked at
        {CommandCode(CmdGetChangeCount) & 0xFFFF, false, kStatusSuccess, 4}, // nor the device type
        {CommandCode(CmdGetChangeCount) | 1, false, kStatusInvalidParameter, 0},
        {CommandCode(CmdGetChangeCount) | 3, false, kStatusInvalidParameter, 0},
        {CommandCode(CmdReadSettings) | 2, false, kStatusInvalidParameter, 0},
        {0x221FFC, false, kStatusSuccess, 0}, // function 0x7FF
        {CommandCode(256), true, kStatusSuccess, 0}, // the shared-buffer commands are not the core's
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code << (row.caller32Bit ? " 32-bit" : ""));
        // Every row sends no input and a 1168-byte output buffer, the length the length table
        // accepts for CmdReadSettings.
        const IoctlReply reply = SendIoctl(main, row.code, nullptr, 0, 1168, row.caller32Bit);
        EXPECT_EQ(reply.mStatus, row.status);
        EXPECT_EQ(reply.mInformation, row.bytes);
        if (row.bytes == 4) {
            EXPECT_EQ(ReplyAs<uint32_t>(reply), count);
        }
        // A refused code must leave the entire 1168-byte output buffer untouched.
        if (row.status != kStatusSuccess) {
            EXPECT_EQ(std::count(reply.mOut.begin(), reply.mOut.end(), kUntouchedOutput), 1168);
        }
    }
}

TEST_F(CoreCommands, EnableFlagsStartAndStopWhatTheUnitCanRun)
{
    // `stored` is what the unit keeps as its enable flags; `reported` is what it answers
    // afterwards. The rows show that an expansion unit keeps only its MIDI bit: 0x03 becomes 0x02
    // and 0x04 becomes 0. A failed audio start still stores 0x03 but reports 0x02.
    const struct Row {
        const char* what;
        bool expansion;
        uint32_t before; // flags set first
        bool failAudioStart;
        uint32_t flags;
        uint32_t result, stored;
        bool audio, midi;
        uint32_t reported; // CmdGetEnableFlags afterwards
    } rows[] = {
        {.what = "audio only", .expansion = false, .before = 0, .failAudioStart = false, .flags = 0x10,
         .result = 0, .stored = 0x10, .audio = true, .midi = false, .reported = 0x10},
        {.what = "audio and MIDI", .expansion = false, .before = 0, .failAudioStart = false, .flags = 0x03,
         .result = 0, .stored = 0x03, .audio = true, .midi = true, .reported = 0x03},
        {.what = "MIDI only", .expansion = false, .before = 0, .failAudioStart = false, .flags = 0x02,
         .result = 0, .stored = 0x02, .audio = false, .midi = true, .reported = 0x02},
        {.what = "all off", .expansion = false, .before = 0x03, .failAudioStart = false, .flags = 0x00,
         .result = 0, .stored = 0x00, .audio = false, .midi = false, .reported = 0x00},
        {.what = "LED test keeps audio on", .expansion = false, .before = 0x01, .failAudioStart = false, .flags = 0x04,
         .result = 0, .stored = 0x04, .audio = true, .midi = false, .reported = 0x04},
        {.what = "expansion unit has no audio", .expansion = true, .before = 0, .failAudioStart = false, .flags = 0x04,
         .result = 0, .stored = 0x00, .audio = false, .midi = false, .reported = 0x00},
        {.what = "expansion unit runs MIDI", .expansion = true, .before = 0, .failAudioStart = false, .flags = 0x03,
         .result = 0, .stored = 0x02, .audio = false, .midi = true, .reported = 0x02},
        {.what = "a failed audio start is the result", .expansion = false, .before = 0, .failAudioStart = true, .flags = 0x03,
         .result = 99, .stored = 0x03, .audio = false, .midi = true, .reported = 0x02},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row builds a fresh machine, so flags and running state from one row cannot leak
        // into the next.
        CoreMachine fresh;
        TestPlatformDevice& unit = row.expansion ? fresh.AddExpansionUnit(5) : fresh.AddMainUnit();
        ASSERT_EQ(unit.HandlePlugIn(), 0u);
        // Earlier flags go through the command entry. This lets the LED-test and all-off rows
        // start with audio or MIDI already running.
        if (row.before != 0) {
            ASSERT_EQ(SendCommand(unit, CmdSetEnableFlags, row.before).mStatus, kStatusSuccess);
        }
        // Makes isochronous resource allocation fail with 99. That is the value the row expects
        // the unit to return from the enable change.
        if (row.failAudioStart) {
            unit.FailCall(PlatformOp::AllocateIsochResources, 1, 99);
        }
        uint32_t flags = row.flags; // the unit's own result, before the entry maps it
        EXPECT_EQ(unit.DeviceCommand(CmdSetEnableFlags, reinterpret_cast<uint8_t*>(&flags), 4, 0, nullptr), row.result);
        // The unit keeps the flags it accepted, both in its own field and in its status record,
        // even when audio then failed to start.
        EXPECT_EQ(unit.EnableFlags(), row.stored);
        EXPECT_EQ(unit.Status().mEnableFlags, row.stored);
        EXPECT_EQ(unit.IsAudioRunning(), row.audio);
        EXPECT_EQ(unit.IsMidiRunning(), row.midi);
        // Goes through the entry, so `reported` shows what actually runs rather than what was
        // stored.
        const IoctlReply reported = SendCommand(unit, CmdGetEnableFlags, nullptr, 0, 4);
        EXPECT_EQ(ReplyAs<uint32_t>(reported), row.reported);
    }
}

TEST_F(CoreCommands, ReportedFlagsFollowWhatRuns)
{
    PlugMain();
    // Audio is started through the entry, then stopped directly on the unit. The reported flags
    // drop to 0 while the stored flags stay 0x10.
    SendCommand(main, CmdSetEnableFlags, uint32_t(0x10));
    EXPECT_EQ(ReplyAs<uint32_t>(SendCommand(main, CmdGetEnableFlags, nullptr, 0, 4)), 0x10u);
    main.StopAudio();
    EXPECT_EQ(ReplyAs<uint32_t>(SendCommand(main, CmdGetEnableFlags, nullptr, 0, 4)), 0u);
    EXPECT_EQ(main.EnableFlags(), 0x10u);
}

TEST_F(CoreCommands, UserModeEnableChangesHoldTheDeviceMutex)
{
    PlugMain();
    bool heldDuringStart = false;
    // Runs inside the audio start and records whether the device mutex was held at that moment.
    main.mDuringStartAudio = [&] { heldDuringStart = main.DeviceMutexHeld(); };
    EXPECT_EQ(SendCommand(main, CmdSetEnableFlags, uint32_t(kEnableAudio)).mStatus, kStatusSuccess);
    EXPECT_TRUE(heldDuringStart);
    EXPECT_FALSE(main.DeviceMutexHeld()) << "released after the command";

    // The driver's own enable change holds the mutex already; a user-mode
    // change on the same thread takes it again.
    main.LockDeviceMutex();
    // The mutex is already held by this thread. The command takes it again without blocking and,
    // on release, leaves the outer hold in place.
    EXPECT_EQ(SendCommand(main, CmdSetEnableFlags, uint32_t(0)).mStatus, kStatusSuccess);
    EXPECT_TRUE(main.DeviceMutexHeld());
    // Releasing the outer hold is left to the caller. The earlier command's enable change to 0 has
    // stopped audio.
    main.UnlockDeviceMutex();
    EXPECT_FALSE(main.IsAudioRunning());
}

TEST_F(CoreCommands, SetParameterStoresInEveryUnitAndSaves)
{
    PlugMain();
    // An expansion unit is plugged in so the test can check that a parameter reaches every unit,
    // not only the one addressed.
    TestPlatformDevice& brio = PlugExpansion(7);
    // `id` is a byte offset into SettingsBlock. An unaligned id such as 9 is still written. Ids
    // past the block, or at the tag (0) and version (4) words, are handled, meaning notified and
    // saved, but change nothing. A 15-byte request, a wrong tag or version 8 are not handled at
    // all, yet still answer success.
    const struct Row {
        const char* what;
        ParameterRecord record;
        uint32_t inLength;
        bool handled; // notified and saved
        uint32_t id;  // where to look; the value lands there in every unit unless `ignoredId`
        bool ignoredId;
    } rows[] = {
        {.what = "overload threshold", .record = Parameter(offsetof(SettingsBlock, mOverloadThreshold), 40), .inLength = 16,
         .handled = true, .id = offsetof(SettingsBlock, mOverloadThreshold), .ignoredId = false},
        {.what = "an unaligned id", .record = Parameter(9, 0xA1B2C3D4), .inLength = 16,
         .handled = true, .id = 9, .ignoredId = false},
        {.what = "the last word", .record = Parameter(kLastParameterId, 1), .inLength = 16,
         .handled = true, .id = kLastParameterId, .ignoredId = false},
        {.what = "id past the block", .record = Parameter(2000, 5), .inLength = 16,
         .handled = true, .id = 0, .ignoredId = true},
        {.what = "the version word", .record = Parameter(4, 8), .inLength = 16,
         .handled = true, .id = 4, .ignoredId = true},
        {.what = "the tag word", .record = Parameter(0, 0), .inLength = 16,
         .handled = true, .id = 0, .ignoredId = true},
        {.what = "a short request", .record = Parameter(offsetof(SettingsBlock, mParameter56), 2), .inLength = 15,
         .handled = false, .id = offsetof(SettingsBlock, mParameter56), .ignoredId = true},
        {.what = "a wrong tag", .record = {0x12345678, 9, offsetof(SettingsBlock, mParameter56), 2}, .inLength = 16,
         .handled = false, .id = offsetof(SettingsBlock, mParameter56), .ignoredId = true},
        {.what = "version 8", .record = {kTag, 8, offsetof(SettingsBlock, mParameter56), 2}, .inLength = 16,
         .handled = false, .id = offsetof(SettingsBlock, mParameter56), .ignoredId = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SettingsBlock mainBefore = main.StoredSettings();
        const SettingsBlock brioBefore = brio.StoredSettings();
        const uint32_t mainCount = main.StatusChangeCount();
        const uint32_t brioCount = brio.StatusChangeCount();
        const uint32_t saves = machine.mStore.mSaves;

        EXPECT_EQ(SendCommand(main, CmdSetParameter, &row.record, row.inLength, 0).mStatus, kStatusSuccess);
        // Lets each unit's pump finish its queued writes before the settings and counts are
        // compared.
        main.SettleWrites();
        brio.SettleWrites();

        // The expected block is the block before with the 4-byte value written at byte offset
        // `id`. For example, id 9 with 0xA1B2C3D4 changes bytes 9 to 12. The whole block is then
        // compared, so a write anywhere else fails.
        for (const auto& [unit, before] : {std::pair{&main, mainBefore}, std::pair{&brio, brioBefore}}) {
            SettingsBlock expected = before;
            if (!row.ignoredId) {
                std::memcpy(reinterpret_cast<uint8_t*>(&expected) + row.id, &row.record.mValue, 4);
            }
            EXPECT_EQ(std::memcmp(&unit->StoredSettings(), &expected, sizeof expected), 0);
            // The working copy keeps the format version, including after the row that targets the
            // version word with 8.
            EXPECT_EQ(unit->WorkingSettings().mVersion, kFormatVersion);
        }
        // At least the command's own notice; a pump step may add its own.
        for (const auto& [unit, count] : {std::pair{&main, mainCount}, std::pair{&brio, brioCount}}) {
            if (row.handled) {
                EXPECT_GE(unit->StatusChangeCount() - count, 1u);
            } else {
                EXPECT_EQ(unit->StatusChangeCount(), count);
            }
        }
        // Exactly one save per handled row, and none for a rejected request.
        EXPECT_EQ(machine.mStore.mSaves - saves, row.handled ? 1u : 0u);
        if (row.handled) {
            // The saved preferences must match the main unit's stored block byte for byte.
            ASSERT_TRUE(machine.mStore.mPreferences);
            EXPECT_EQ(std::memcmp(&*machine.mStore.mPreferences, &main.StoredSettings(), sizeof(SettingsBlock)), 0);
        }
    }
    // After all rows, the threshold of 40 from the first row must have reached the overload
    // register of both units.
    EXPECT_EQ(main.SimUnit().Register(kRegOverload), OverloadRegisterValue(40)) << "each unit's pump ran";
    EXPECT_EQ(brio.SimUnit().Register(kRegOverload), OverloadRegisterValue(40));
}

TEST_F(CoreCommands, ReadBrioListAnswersWithThePresentUnitsPacked)
{
    PlugMain();
    PlugExpansion(30);
    PlugExpansion(10);
    // The list holds serials of absent units (5, 20, 40) and an empty slot, mixed among the
    // present units 10 and 30.
    SetList(main, {5, 10, 0, 20, 30, 40});
    const IoctlReply reply = SendCommand(main, CmdReadBrioList, nullptr, 0, sizeof(BrioList));
    const BrioList list = ReplyAs<BrioList>(reply);
    std::vector<uint32_t> serials;
    for (const BrioRecord& record : list.mRecords) {
        serials.push_back(record.mSerial);
    }
    // Only records of present units come back, in list order and packed to the front: 10 before
    // 30, even though 30 was plugged in first. The absent serials and the zero slot are dropped.
    EXPECT_EQ(serials, (std::vector<uint32_t>{10, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(list.mRecords[0].mName, "Brio 10");
    // Slots after the packed records are whole zeroed records, names included.
    const BrioRecord empty{};
    EXPECT_EQ(std::memcmp(&list.mRecords[2], &empty, sizeof empty), 0);
}

TEST(BrioRecordCommand, RenamesThenTidiesTheBackOfTheList)
{
    // Unit 50 is renamed while absent. At position 3 its record stays and takes the new name. At
    // position 9 it replaces serial 10, is removed, and the later records move up one slot,
    // leaving the last slot empty.
    const struct Row {
        const char* what;
        uint32_t at; // where the absent unit 50 sits in the list
        std::vector<uint32_t> after;
    } rows[] = {
        {"position 3 keeps the record", 3, {1, 2, 3, 50, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"position 9 is tidied away", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CoreMachine machine;
        TestPlatformDevice& main = machine.AddMainUnit();
        ASSERT_EQ(main.HandlePlugIn(), 0u);
        std::vector<uint32_t> list = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        list[row.at] = 50;
        // The records the tidy looks at belong to present units, but for 50.
        std::vector<TestPlatformDevice*> present;
        // Plugs in the units whose serials 8 to 16 appear in the list. With 50 at position 9 that
        // is 8, 9 and 11 to 16, since 10 is gone.
        for (uint32_t serial : list) {
            if (serial >= 8 && serial <= 16) {
                present.push_back(&machine.AddExpansionUnit(serial));
                ASSERT_EQ(present.back()->HandlePlugIn(), 0u);
            }
        }
        SetList(main, list);
        const uint32_t saves = machine.mStore.mSaves;
        const uint32_t listCount = present[0]->BrioListChangeCount();

        // The request names serial 50, which no plugged unit has.
        EXPECT_EQ(SendCommand(main, CmdSetBrioRecord, Named(50, "Drums")).mStatus, kStatusSuccess);

        EXPECT_EQ(Serials(main.StoredSettings()), row.after);
        if (row.at == 3) {
            EXPECT_STREQ(main.StoredSettings().mBrioRecords[3].mName, "Drums");
        } else {
            const BrioRecord empty{};
            EXPECT_EQ(std::memcmp(&main.StoredSettings().mBrioRecords[15], &empty, sizeof empty), 0);
        }
        // In both cases the main unit ends with exactly one port named "Drums", even when the
        // record itself is tidied away.
        ASSERT_EQ(main.PortNames().size(), 1u);
        EXPECT_STREQ(main.PortNames()[0].mName, "Drums");
        EXPECT_EQ(machine.mStore.mSaves - saves, 1u);
        // Every present unit must hold the same edited list as the main unit.
        for (TestPlatformDevice* unit : present) {
            EXPECT_EQ(Serials(unit->StoredSettings()), row.after) << "shared with every unit";
        }
        // The first present unit sees exactly one list change for the rename and tidy together.
        EXPECT_EQ(present[0]->BrioListChangeCount() - listCount, 1u);
    }
}

TEST_F(CoreCommands, SetBrioRecordReachesTheUnitItNamesAndCopiesOnlyTheList)
{
    PlugMain();
    TestPlatformDevice& brio = PlugExpansion(21);
    // This field sits outside the list, so it shows whether a list edit copies more than the list.
    brio.MutableStoredSettings().mClockSource = 4; // not shared by a list edit
    BrioRecord request = Named(21, "");
    // The name is filled with 'k' to its full size, with no terminator.
    std::memset(request.mName, 'k', sizeof request.mName); // no NUL
    const uint32_t brioCount = brio.StatusChangeCount();

    SendCommand(main, CmdSetBrioRecord, request);

    // The unit's own record keeps 63 characters and a NUL in the last byte.
    EXPECT_EQ(std::string(brio.Status().mOwnRecord.mName), std::string(63, 'k')) << "cut at byte 63";
    // The expansion unit's first list slot holds the same record as its status.
    EXPECT_EQ(std::memcmp(&brio.StoredSettings().mBrioRecords[0], &brio.Status().mOwnRecord, sizeof(BrioRecord)), 0);
    EXPECT_EQ(brio.StoredSettings().mClockSource, 4u);
    // The named unit counts two status changes: one for its own record and one for the shared
    // list.
    EXPECT_EQ(brio.StatusChangeCount() - brioCount, 2u) << "its own record, and the list";
    ASSERT_EQ(main.PortNames().size(), 1u);
    EXPECT_EQ(main.PortNames()[0].mName[63], '\0');

    const uint32_t saves = machine.mStore.mSaves;
    // A record for serial 0 still answers success but is not saved.
    EXPECT_EQ(SendCommand(main, CmdSetBrioRecord, Named(0, "none")).mStatus, kStatusSuccess);
    EXPECT_EQ(machine.mStore.mSaves, saves) << "serial 0 is ignored";
}

TEST_F(CoreCommands, SwapExchangesTheLastRecordsOfBothSerials)
{
    PlugMain();
    TestPlatformDevice& brio = PlugExpansion(3);
    // `shared` means the list was saved and every unit counted a list change. When a serial
    // appears twice, its last record is the one swapped: {4, 3, 4, 6} with 4 and 6 becomes {4, 3,
    // 6, 4}. Swapping a serial with itself still counts as a change. A missing or zero serial
    // changes nothing.
    const struct Row {
        const char* what;
        std::vector<uint32_t> list;
        BrioSwapRequest request;
        std::vector<uint32_t> after;
        bool shared;
    } rows[] = {
        {"both present", {3, 4, 5}, {3, 5}, {5, 4, 3}, true},
        {"the last of a twice-held serial", {4, 3, 4, 6}, {4, 6}, {4, 3, 6, 4}, true},
        {"one serial not in the list", {3, 4, 5}, {3, 9}, {3, 4, 5}, false},
        {"the same record", {3, 4}, {4, 4}, {3, 4}, true},
        {"a zero serial", {0, 3}, {0, 3}, {0, 3}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the main unit's list is set; the expansion unit gets it only through a shared
        // change.
        SetList(main, row.list);
        const uint32_t saves = machine.mStore.mSaves;
        const uint32_t mainCount = main.BrioListChangeCount();
        const uint32_t brioCount = brio.BrioListChangeCount();

        EXPECT_EQ(SendCommand(main, CmdSwapBrioRecords, row.request).mStatus, kStatusSuccess);

        // Padded with zeros to the full list length, which is what Serials returns.
        std::vector<uint32_t> after = row.after;
        after.resize(kBrioListEntries, 0);
        EXPECT_EQ(Serials(main.StoredSettings()), after);
        EXPECT_EQ(machine.mStore.mSaves - saves, row.shared ? 1u : 0u);
        EXPECT_EQ(main.BrioListChangeCount() - mainCount, row.shared ? 1u : 0u);
        EXPECT_EQ(brio.BrioListChangeCount() - brioCount, row.shared ? 1u : 0u);
        // After a shared change the expansion unit's list equals the main unit's.
        if (row.shared) {
            EXPECT_EQ(Serials(brio.StoredSettings()), after);
        }
    }
}

TEST_F(CoreCommands, BrioLedGoesToThePresentUnitWithThatSerial)
{
    PlugMain();
    TestPlatformDevice& brio = PlugExpansion(12);
    // An LED the layout has, so that the pump writes it (never under the
    // driver lock).
    brio.SetLedAddress(116, 0x20);
    // Only the first row should light. The others name LED 117 (no address set), LED 5 with value
    // 2, or serial 13, which no present unit has.
    const struct Row {
        BrioLedRequest request;
        bool lit;
    } rows[] = {
        {{12, 116, 1}, true},
        {{12, 117, 1}, false},
        {{12, 5, 2}, false},
        {{13, 6, 1}, false},
    };
    for (const Row& row : rows) {
        SendCommand(main, CmdSetBrioLed, row.request);
        // Only LEDs below 128 are read back.
        if (row.request.mLed < 128) {
            EXPECT_EQ(brio.LedWanted(uint16_t(row.request.mLed)), row.lit ? 1 : 0) << row.request.mLed;
        }
    }
    // The LED is actually sent only once pending writes settle.
    brio.SettleWrites();
    EXPECT_EQ(brio.LedSent(116), 1) << "the kick after the lock wrote it";
}

TEST_F(CoreCommands, DisplayCommandsAnswerForTheSelectedUnitOrTheirOwn)
{
    PlugMain();
    TestPlatformDevice& brio = PlugExpansion(8);
    const Cells mainCells("main unit", 0x01);
    const Cells brioCells("expansion unit", 0x02);
    brio.OnDisplayChanged(brioCells.mCells);

    // Reads narrow text of kDisplayCells bytes from `unit`. Any failure status becomes "failed".
    auto text = [](TestPlatformDevice& unit, uint32_t command) {
        const IoctlReply reply = SendCommand(unit, command, nullptr, 0, kDisplayCells);
        return reply.mStatus == kStatusSuccess ? std::string(reply.mOut.begin(), reply.mOut.end()) : "failed";
    };
    // The main unit starts selected. It has no cells yet, so another unit's read of the selected
    // text fails, while its own text is already there.
    ASSERT_TRUE(main.Status().mSelected);
    EXPECT_EQ(text(brio, CmdReadDisplayText), "failed") << "the selected main unit has no cells yet";
    EXPECT_EQ(text(brio, CmdReadOwnDisplayText), brioCells.Narrow());

    main.OnDisplayChanged(mainCells.mCells);
    EXPECT_EQ(text(brio, CmdReadDisplayText), mainCells.Narrow());
    // After the expansion unit is selected, the main unit's selected-text read returns the
    // expansion unit's cells, and its own read still returns its own.
    brio.SelectUnit();
    EXPECT_EQ(text(main, CmdReadDisplayText), brioCells.Narrow());
    EXPECT_EQ(text(main, CmdReadOwnDisplayText), mainCells.Narrow());

    // Wide replies carry whole 16-bit cells, so the high bytes 0x01 and 0x02 show which unit
    // answered.
    const IoctlReply wide = SendCommand(main, CmdReadDisplayTextW, nullptr, 0, sizeof(DisplayTextW));
    EXPECT_EQ(std::memcmp(wide.mOut.data(), brioCells.mCells, sizeof(DisplayTextW)), 0);
    const IoctlReply ownWide = SendCommand(main, CmdReadOwnDisplayTextW, nullptr, 0, sizeof(DisplayTextW));
    EXPECT_EQ(std::memcmp(ownWide.mOut.data(), mainCells.mCells, sizeof(DisplayTextW)), 0);

    // The selected-revision read follows the selected unit, and the own read follows the asking
    // unit. The two revisions differ, so the check tells them apart.
    EXPECT_EQ(ReplyAs<uint32_t>(SendCommand(main, CmdGetDisplayRevision, nullptr, 0, 4)), brio.UnitDisplayRevision());
    EXPECT_EQ(ReplyAs<uint32_t>(SendCommand(main, CmdGetOwnDisplayRevision, nullptr, 0, 4)),
              main.UnitDisplayRevision());
    EXPECT_NE(brio.UnitDisplayRevision(), main.UnitDisplayRevision());
}

TEST_F(CoreCommands, RegisterCommandsNeedAPluggedUnit)
{
    const RegisterAccess mapping{kRegMidiMapping, 0x81234567};
    const uint32_t version = kRegArmVersion;
    const InputMonitorRequest monitor{3, 1, 0x20000000, 0x40000000};
    const uint8_t block[5] = {0x90, 0x3C, 0x7F, 0x00, 0x42};

    // Unplugged: nothing reaches the unit and nothing changes.
    EXPECT_EQ(SendCommand(main, CmdWriteRegister, mapping).mStatus, kStatusSuccess);
    // While unplugged, the register write succeeds but the mapping is not stored.
    EXPECT_EQ(main.Status().mMidiMapping, 0u);
    const IoctlReply unread = SendCommand(main, CmdReadRegister, &version, 4, 4);
    EXPECT_EQ(unread.mStatus, kStatusSuccess);
    // While unplugged, a register read succeeds with no bytes returned.
    EXPECT_EQ(unread.mInformation, 0u);
    SendCommand(main, CmdSetInputMonitor, monitor);
    SendCommand(main, CmdWriteMidiOutBlock, block, sizeof block, 0);
    SendCommand(main, CmdWriteFlashBuffer, block, sizeof block, 0);
    SendCommand(main, CmdSetPanelToggle, nullptr, 0, 0);
    // No unplugged command produced any access on the simulated unit.
    EXPECT_TRUE(main.SimUnit().Accesses().empty());
    EXPECT_EQ(main.Status().mPanelToggleCount, 0);

    PlugMain();
    // Clears the accesses made while plugging in, so only the commands below are counted.
    main.SimUnit().ClearAccesses();
    const uint32_t count = main.StatusChangeCount();
    SendCommand(main, CmdWriteRegister, mapping);
    EXPECT_EQ(main.Status().mMidiMapping, mapping.mValue);
    // A register write counts exactly one status change.
    EXPECT_EQ(main.StatusChangeCount(), count + 1);
    EXPECT_EQ(main.SimUnit().WritesTo(kRegMidiMapping), std::vector<uint32_t>{mapping.mValue});
    const IoctlReply read = SendCommand(main, CmdReadRegister, &version, 4, 4);
    EXPECT_EQ(read.mInformation, 4u);
    EXPECT_EQ(ReplyAs<uint32_t>(read), main.SimUnit().Identity().mArmVersion);
    SendCommand(main, CmdSetInputMonitor, monitor);
    // The input monitor request reaches its register in the form MonitorControl builds from it.
    EXPECT_EQ(main.SimUnit().WritesTo(kRegInputMonitor), std::vector<uint32_t>{MonitorControl(monitor)});
    SendCommand(main, CmdWriteMidiOutBlock, block, sizeof block, 0);
    SendCommand(main, CmdWriteFlashBuffer, block, sizeof block, 0);
    // The MIDI block must be the second-to-last access and the flash block the last, each at its
    // own window.
    const std::vector<sim::UnitAccess> accesses = main.SimUnit().Accesses();
    ASSERT_GE(accesses.size(), 2u);
    EXPECT_EQ(accesses[accesses.size() - 2].mOffset, kMidiOutWindow);
    EXPECT_EQ(accesses[accesses.size() - 2].mBytes, Bytes(block, sizeof block)) << "raw, as sent";
    EXPECT_EQ(accesses.back().mOffset, kFlashWindow);
    EXPECT_EQ(Bytes(main.SimUnit().FlashBuffer().data(), sizeof block), Bytes(block, sizeof block));
    SendCommand(main, CmdSetPanelToggle, nullptr, 0, 0);
    // The toggle is counted only once the unit is plugged in.
    EXPECT_EQ(main.Status().mPanelToggleCount, 1);
}

TEST_F(CoreCommands, AFlashBlockThatDoesNotReachTheUnitFailsTheCommand)
{
    PlugMain();
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SendCommand(main, CmdWriteFlashBuffer, block, sizeof block, 0).mStatus, kStatusSuccess);
    // With the unit gone the flash write cannot reach it, so the command fails; the unit is
    // restored before the test ends.
    main.SimUnit().SetGone(true);
    EXPECT_NE(SendCommand(main, CmdWriteFlashBuffer, block, sizeof block, 0).mStatus, kStatusSuccess);
    main.SimUnit().SetGone(false);
}

TEST_F(CoreCommands, LogCommandsWriteAndDrainTheRing)
{
    // Empties the log so that only the writes below are read back.
    DrainLog(main);
    // The array is 8 bytes long with a NUL after "abc". The read below shows only "abc" enters the
    // log.
    const char text[] = "abc\0def";
    SendCommand(main, CmdWriteLog, text, sizeof text, 0);
    SendCommand(main, CmdWriteLog, "xyz!", 3, 0); // no NUL: the request length bounds it
    // The log holds "abc" then "xyz", six bytes in all. A 4-byte read takes "abcx", the next read
    // takes the remaining "yz", and a third read finds the log empty.
    IoctlReply first = SendCommand(main, CmdReadLog, nullptr, 0, 4);
    EXPECT_EQ(std::string(first.mOut.begin(), first.mOut.begin() + first.mInformation), "abcx");
    IoctlReply rest = SendCommand(main, CmdReadLog, nullptr, 0, 64);
    EXPECT_EQ(std::string(rest.mOut.begin(), rest.mOut.begin() + rest.mInformation), "yz");
    EXPECT_EQ(SendCommand(main, CmdReadLog, nullptr, 0, 64).mInformation, 0u);
}
