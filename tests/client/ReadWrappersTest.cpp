// The reads' result rule: 99 when the call fails or the reply is short of its
// record, and for the two blocks also when the tag or the version is wrong,
// though the caller's buffer was overwritten; what the buffer holds after
// each. The raw register read, the enable flags and the driver log have
// rules of their own.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace clienttest;
using client::kNoHandle;

namespace {

// Fill byte written into the caller's buffer before each read, so bytes the read did not write
// stay visible.
constexpr uint8_t kMark = 0xEE;

// A main unit and an expansion unit filed; the handle wrappers are given the
// expansion unit's handle.
struct ReadWorld : ClientWorld {
    // Every scripted value gets the unit index added, so a read answered by the wrong unit shows
    // in the bytes.
    ReadWorld()
    {
        mMachine.AddUnit(protocol::kUnitKindMain);
        mMachine.AddUnit(protocol::kUnitKindExpansion);
        for (size_t unit = 0; unit < 2; ++unit) {
            ScriptedUnit& script = mMachine.Unit(unit);
            script.mChangeCounter = 0xA1B2C3D4 + unit;
            script.mBrioListCounter = 0x01020304 + unit;
            script.mSettings.mSampleRate = 96000 + unit;
            script.mStatus.mMidiMapping = 0x4A280000 + unit;
            script.mBrioList.mRecords[0].mSerial = 42 + unit;
            script.mDisplayRevision = 0x77 + unit;
            // The text is all 'a' on the main unit and all 'b' on the expansion unit.
            std::memset(&script.mText, 'a' + int(unit), sizeof script.mText);
        }
        Enumerate();
        // Filing's own requests are dropped so each test counts only its reads.
        mMachine.ClearRequests();
    }
    // The expansion unit's handle, passed to the wrappers that take a handle.
    client::HANDLE Expansion() const { return mClient.mBrioHandleList[0]; }

    // Buffers for the wrappers that fill a caller's record pointer instead of a client member.
    protocol::SettingsBlock mBlock{};
    protocol::StatusBlock mStatusBlock{};
    protocol::BrioList mList{};
};

// The first length raw bytes of value, for a byte-by-byte comparison.
template <typename T>
std::vector<uint8_t> Bytes(const T& value, size_t length = sizeof(T))
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    return {bytes, bytes + length};
}

template <typename T>
void Mark(T& value, size_t length = sizeof(T))
{
    // The cast to void* lets the fill reach an object of any type.
    std::memset(static_cast<void*>(&value), kMark, length);
}

// One read wrapper: the command it sends, the unit that answers, how to call it, and how to view
// and mark the buffer it fills.
struct ReadCase {
    const char* mName;
    uint32_t mCommand;
    size_t mUnit;  // 0 the main unit, 1 the expansion unit
    bool mTagged;  // the record carries the tag and the version
    // Calls the wrapper and returns its result code.
    std::function<uint32_t(ReadWorld&)> mRead;
    // The caller's buffer, and the record the unit answers with.
    std::function<std::vector<uint8_t>(ReadWorld&)> mBuffer;
    std::function<std::vector<uint8_t>(ScriptedUnit&)> mRecord;
    // Fills the buffer with kMark before the call.
    std::function<void(ReadWorld&)> mMark;
    // The tag or version word of the unit's record.
    std::function<uint32_t*(ScriptedUnit&, bool tag)> mTagWord;
};

uint32_t* SettingsTag(ScriptedUnit& unit, bool tag) { return tag ? &unit.mSettings.mTag : &unit.mSettings.mVersion; }
uint32_t* StatusTag(ScriptedUnit& unit, bool tag) { return tag ? &unit.mStatus.mTag : &unit.mStatus.mVersion; }

const std::vector<ReadCase>& Cases()
{
    using W = ReadWorld;
    // Counter, settings and status reads come in pairs: the Main form reads unit 0, and the handle
    // form is given the expansion unit.
    static const std::vector<ReadCase> cases = {
        {"ReadChangeCounterMain", protocol::CmdGetChangeCount, 0, false, [](W& w) { return w.mClient.ReadChangeCounterMain(); },
         [](W& w) { return Bytes(w.mClient.mChangeCounter); }, [](ScriptedUnit& u) { return Bytes(u.mChangeCounter); },
         [](W& w) { Mark(w.mClient.mChangeCounter); }, nullptr},
        {"ReadChangeCounter", protocol::CmdGetChangeCount, 1, false, [](W& w) { return w.mClient.ReadChangeCounter(w.Expansion()); },
         [](W& w) { return Bytes(w.mClient.mChangeCounter); }, [](ScriptedUnit& u) { return Bytes(u.mChangeCounter); },
         [](W& w) { Mark(w.mClient.mChangeCounter); }, nullptr},
        {"ReadBrioListCounterMain", protocol::CmdGetBrioListCount, 0, false, [](W& w) { return w.mClient.ReadBrioListCounterMain(); },
         [](W& w) { return Bytes(w.mClient.mBrioListCounter); }, [](ScriptedUnit& u) { return Bytes(u.mBrioListCounter); },
         [](W& w) { Mark(w.mClient.mBrioListCounter); }, nullptr},
        {"ReadBrioListCounter", protocol::CmdGetBrioListCount, 1, false,
         [](W& w) { return w.mClient.ReadBrioListCounter(w.Expansion()); }, [](W& w) { return Bytes(w.mClient.mBrioListCounter); },
         [](ScriptedUnit& u) { return Bytes(u.mBrioListCounter); }, [](W& w) { Mark(w.mClient.mBrioListCounter); }, nullptr},
        {"ReadSettingsMain", protocol::CmdReadSettings, 0, true, [](W& w) { return w.mClient.ReadSettingsMain(); },
         [](W& w) { return Bytes(w.mClient.mSettings); }, [](ScriptedUnit& u) { return Bytes(u.mSettings); },
         [](W& w) { Mark(w.mClient.mSettings); }, SettingsTag},
        {"ReadSettings", protocol::CmdReadSettings, 1, true, [](W& w) { return w.mClient.ReadSettings(w.Expansion(), &w.mBlock); },
         [](W& w) { return Bytes(w.mBlock); }, [](ScriptedUnit& u) { return Bytes(u.mSettings); }, [](W& w) { Mark(w.mBlock); },
         SettingsTag},
        {"ReadStatusMain", protocol::CmdReadStatus, 0, true, [](W& w) { return w.mClient.ReadStatusMain(); },
         [](W& w) { return Bytes(w.mClient.mStatus); }, [](ScriptedUnit& u) { return Bytes(u.mStatus); },
         [](W& w) { Mark(w.mClient.mStatus); }, StatusTag},
        {"ReadStatus", protocol::CmdReadStatus, 1, true, [](W& w) { return w.mClient.ReadStatus(w.Expansion(), &w.mStatusBlock); },
         [](W& w) { return Bytes(w.mStatusBlock); }, [](ScriptedUnit& u) { return Bytes(u.mStatus); },
         [](W& w) { Mark(w.mStatusBlock); }, StatusTag},
        {"ReadBrioList", protocol::CmdReadBrioList, 1, false, [](W& w) { return w.mClient.ReadBrioList(w.Expansion(), &w.mList); },
         [](W& w) { return Bytes(w.mList); }, [](ScriptedUnit& u) { return Bytes(u.mBrioList); }, [](W& w) { Mark(w.mList); },
         nullptr},
        {"ReadDisplayRevision", protocol::CmdGetDisplayRevision, 0, false, [](W& w) { return w.mClient.ReadDisplayRevision(); },
         [](W& w) { return Bytes(w.mClient.mDisplayRevision); }, [](ScriptedUnit& u) { return Bytes(u.mDisplayRevision); },
         [](W& w) { Mark(w.mClient.mDisplayRevision); }, nullptr},
        {"ReadDisplayText", protocol::CmdReadDisplayText, 0, false, [](W& w) { return w.mClient.ReadDisplayText(); },
         [](W& w) { return Bytes(w.mClient.mDisplayText, sizeof(protocol::DisplayText)); },
         [](ScriptedUnit& u) { return Bytes(u.mText); }, [](W& w) { Mark(w.mClient.mDisplayText); }, nullptr},
    };
    // Built once and kept for the rest of the run.
    return cases;
}

// Ways the answering unit can reply; the last two only spoil a tagged record.
enum class Reply : uint8_t { Fails, OneByteShort, Full, WrongTag, Version8 };

const char* NameOf(Reply reply)
{
    switch (reply) {
    case Reply::Fails: return "call fails";
    case Reply::OneByteShort: return "one byte short";
    case Reply::Full: return "full reply";
    case Reply::WrongTag: return "wrong tag";
    case Reply::Version8: return "version 8";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

} // namespace

TEST(ReadWrappers, ResultAndWhatTheCallersBufferHolds)
{
    for (const ReadCase& c : Cases()) {
        for (const Reply reply : {Reply::Fails, Reply::OneByteShort, Reply::Full, Reply::WrongTag, Reply::Version8}) {
            // Untagged records have no tag or version to spoil.
            if (!c.mTagged && (reply == Reply::WrongTag || reply == Reply::Version8)) {
                continue;
            }
            SCOPED_TRACE(std::string(c.mName) + ", " + NameOf(reply));
            // A fresh world for each combination, so faults and marks do not carry over.
            ReadWorld world;
            ScriptedUnit& unit = world.mMachine.Unit(c.mUnit);
            // Length of the full record, taken before any spoiling.
            const size_t length = c.mRecord(unit).size();
            if (reply == Reply::Fails) {
                unit.mFaults[c.mCommand] = {};
            } else if (reply == Reply::OneByteShort) {
                // A reply one byte shorter than the record.
                unit.mFaults[c.mCommand] = {Fault::Kind::Short, uint32_t(length - 1)};
            } else if (reply == Reply::WrongTag) {
                *c.mTagWord(unit, true) = 0x514B3538;
            } else if (reply == Reply::Version8) {
                *c.mTagWord(unit, false) = 8;
            }
            c.mMark(world);
            // Taken after spoiling, so for a wrong tag or version the expected buffer is the
            // spoiled record, overwritten even though the result is 99.
            const std::vector<uint8_t> record = c.mRecord(unit);

            const uint32_t result = c.mRead(world);

            // Only a full, well-formed reply answers 0; every other reply answers 99.
            EXPECT_EQ(result, reply == Reply::Full ? 0u : 99u);
            std::vector<uint8_t> expected = record;
            if (reply == Reply::Fails) {
                // A failed call writes nothing, so every byte keeps the mark.
                expected.assign(length, kMark);
            } else if (reply == Reply::OneByteShort) {
                // A short reply fills all but its last byte; a four-byte counter, for example,
                // gets three bytes and keeps one mark.
                expected.back() = kMark;
            }
            EXPECT_EQ(c.mBuffer(world), expected);
            // Each read sends exactly one command, to the unit under test.
            EXPECT_EQ(world.mMachine.CommandsOn(c.mUnit), std::vector<uint32_t>{c.mCommand});
            EXPECT_EQ(world.mMachine.Requests().size(), 1u);
        }
    }
}

TEST(ReadWrappers, ARegisterReadGivesTheValueOnlyWhenFourBytesCameBack)
{
    const struct {
        const char* name;
        bool unplugged;
        bool fails;
        uint32_t value;
    } cases[] = {
        {"four bytes back", false, false, 0xCAFE000F},
        {"an unplugged unit: success with no bytes", true, false, 0},
        {"a failed call", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadWorld world;
        for (size_t unit = 0; unit < 2; ++unit) {
            // Both units hold the same register value, so each wrapper has something to return.
            world.mMachine.Unit(unit).mRegisters[0x188] = 0xCAFE000F;
            // An unplugged unit answers success with no bytes, which yields 0 just as a failure
            // does.
            world.mMachine.Unit(unit).mUnplugged = c.unplugged;
            if (c.fails) {
                world.mMachine.Unit(unit).mFaults[protocol::CmdReadRegister] = {};
            }
        }
        EXPECT_EQ(world.mClient.ReadRegister(world.Expansion(), 0x188), c.value);
        EXPECT_EQ(world.mClient.ReadRegisterMain(0x188), c.value);
        // The flash status read also goes out as a register read, hence two register commands on
        // the expansion unit.
        EXPECT_EQ(world.mClient.ReadFlashStatus(world.Expansion()), c.value);
        EXPECT_EQ(world.mMachine.CommandsOn(0), std::vector<uint32_t>{protocol::CmdReadRegister});
        EXPECT_EQ(world.mMachine.CommandsOn(1), (std::vector<uint32_t>{protocol::CmdReadRegister, protocol::CmdReadRegister}));
    }
}

TEST(ReadWrappers, TheEnableFlagsAnswerTheCallsResultOnly)
{
    ReadWorld world;
    world.mMachine.Unit(0).mEnableFlags = 0x13;
    uint32_t flags = 0;
    // GetEnableFlags answers only the call's result; the flags come back through the pointer.
    EXPECT_EQ(world.mClient.GetEnableFlags(&flags), 0u);
    EXPECT_EQ(flags, 0x13u);
    world.mMachine.Unit(0).mFaults[protocol::CmdGetEnableFlags] = {};
    flags = 7;
    EXPECT_EQ(world.mClient.GetEnableFlags(&flags), 99u);
    // On failure the caller's value is left untouched.
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(world.mMachine.CommandsOn(0), (std::vector<uint32_t>{protocol::CmdGetEnableFlags, protocol::CmdGetEnableFlags}));
}

// The driver log: the main unit first, then each expansion entry in index
// order, until a unit has text or a read fails.
class DriverLogTest : public ClientFixture {
protected:
    uint32_t Read() { return mClient.ReadDriverLog(); }
    // The log bytes from the last read, as many as mLogLength says.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(mClient.mLogBuffer), mClient.mLogLength); }
};

TEST_F(DriverLogTest, TheFirstUnitWithTextIsDrainedAndNoOther)
{
    // A main unit and three expansion units, units 0 to 3.
    FileUnits(3);
    mMachine.Unit(2).mLog = "PlugIn done\n";
    mMachine.Unit(3).mLog = "left alone";
    // Units 0 and 1 have empty logs, so the search reaches unit 2, drains it and stops.
    EXPECT_EQ(Read(), 0u);
    EXPECT_EQ(Text(), "PlugIn done\n");
    EXPECT_TRUE(mMachine.Unit(2).mLog.empty());
    EXPECT_EQ(mMachine.Unit(3).mLog, "left alone");
    for (size_t unit = 0; unit < 3; ++unit) {
        EXPECT_EQ(mMachine.CommandsOn(unit), std::vector<uint32_t>{protocol::CmdReadLog}) << unit;
    }
    EXPECT_TRUE(mMachine.CommandsOn(3).empty());
    // The log read offers a 200-byte buffer.
    EXPECT_EQ(mMachine.Requests()[0].mOut, 200u);
}

TEST_F(DriverLogTest, AFailedReadAnswers99AtOnce)
{
    FileUnits(2);
    // The main unit's read fails before any expansion unit is asked.
    mMachine.Unit(mMain).mFaults[protocol::CmdReadLog] = {};
    mMachine.Unit(1).mLog = "unread";
    EXPECT_EQ(Read(), 99u);
    // The length is left at zero after the failure.
    EXPECT_EQ(mClient.mLogLength, 0u);
    EXPECT_TRUE(mMachine.CommandsOn(1).empty());

    mMachine.Unit(mMain).mFaults.clear();
    // Second round: the main log is empty, unit 1 fails, and unit 2 is never reached.
    mMachine.Unit(1).mFaults[protocol::CmdReadLog] = {};
    mMachine.Unit(2).mLog = "unread too";
    EXPECT_EQ(Read(), 99u) << "an expansion unit's read failing";
    EXPECT_TRUE(mMachine.CommandsOn(2).empty());
}

TEST_F(DriverLogTest, EveryLogEmptyAnswers0WithNoBytes)
{
    FileUnits(2);
    // Preset so the test shows that the length is reset when no log has text.
    mClient.mLogLength = 9;
    EXPECT_EQ(Read(), 0u);
    EXPECT_EQ(mClient.mLogLength, 0u);
    // One read each for the main unit and the two expansion units.
    EXPECT_EQ(mMachine.Requests().size(), 3u);
}

TEST_F(DriverLogTest, OneReadTakesAtMost200BytesAndTheRestWaits)
{
    FileUnits(0);
    const std::string text(250, 'x');
    mMachine.Unit(mMain).mLog = text;
    EXPECT_EQ(Read(), 0u);
    // One read takes 200 of the 250 bytes; the other 50 stay on the unit for the next read.
    EXPECT_EQ(mClient.mLogLength, 200u);
    EXPECT_EQ(mMachine.Unit(mMain).mLog.size(), 50u);
    EXPECT_EQ(Read(), 0u);
    EXPECT_EQ(Text(), std::string(50, 'x'));
}

TEST_F(DriverLogTest, WithNoMainUnitTheExpansionUnitsAreAsked)
{
    // Two expansion units and no main unit.
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    Enumerate();
    mMachine.ClearRequests();
    mMachine.Unit(1).mLog = "second";
    EXPECT_EQ(Read(), 0u);
    EXPECT_EQ(Text(), "second");
    // Unit 0's empty log, then unit 1's text: two reads.
    EXPECT_EQ(mMachine.Requests().size(), 2u);
}
