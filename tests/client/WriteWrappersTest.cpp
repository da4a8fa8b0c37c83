// The requests as the unit receives them, byte for byte, on the handle each
// wrapper chooses; a write answers the call's result; the requests to the
// driver as a whole go to the main unit, else the first expansion entry,
// else nowhere.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace clienttest;
using client::kNoHandle;

namespace {

// Unit indices follow AddUnit order in WriteWorld: the main unit first, then expansions. Without a
// main unit, the first expansion unit is index 0.
constexpr size_t kMainUnit = 0;
constexpr size_t kExpansionUnit = 1;

// A main unit and an expansion unit filed; the handle wrappers are given the
// expansion unit's handle.
struct WriteWorld : ClientWorld {
    // By default there is one main and one expansion unit. The order of the AddUnit calls fixes
    // the indices that Request::mUnit reports.
    explicit WriteWorld(bool withMain = true, size_t expansionUnits = 1)
    {
        if (withMain) {
            mMachine.AddUnit(protocol::kUnitKindMain);
        }
        for (size_t i = 0; i < expansionUnits; ++i) {
            mMachine.AddUnit(protocol::kUnitKindExpansion);
        }
        Enumerate();
        // Forgetting the enumeration's requests leaves each case's list holding only what its
        // wrapper sent.
        mMachine.ClearRequests();
    }
    // The first entry of mBrioHandleList. The wire cases expect requests on it to reach unit 1.
    client::HANDLE Expansion() const { return mClient.mBrioHandleList[0]; }
};

// Each word becomes four bytes, low byte first. For example, Le({52, 2}) gives 34 00 00 00 02 00
// 00 00.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(uint8_t(word >> shift));
        }
    }
    return bytes;
}

// The 8-byte prefix that SetParameter and both mixer requests carry ahead of their words.
const std::vector<uint8_t> kTagAndVersion = {0x37, 0x35, 0x4B, 0x51, 0x09, 0x00, 0x00, 0x00};

// Takes head by value, so appending never changes a shared constant such as kTagAndVersion.
std::vector<uint8_t> Then(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const uint8_t kMidiBlock[] = {0x19, 0x90, 0x3C, 0x7F, 0x19};
const uint8_t kFlashBytes[] = {1, 2, 3};

// Value-initialization zeroes every byte not set, so each call yields identical bytes for the
// byte-for-byte comparison. The 9 copied name bytes carry no terminator.
protocol::BrioRecord Record()
{
    protocol::BrioRecord record{};
    record.mSerial = 0x2A;
    std::memcpy(record.mName, "Left rack", 9);
    return record;
}

// mUnit is the machine index expected to receive the request, mInput the exact input bytes, and
// mOut the expected output length.
struct WireCase {
    const char* mName;
    std::function<uint32_t(WriteWorld&)> mCall;
    size_t mUnit;
    uint32_t mCommand;
    std::vector<uint8_t> mInput;
    uint32_t mOut;
};

const std::vector<WireCase>& WireCases()
{
    using W = WriteWorld;
    // The record lives only while the static table is first built. The vector constructed from
    // recordBytes copies the bytes at that moment, so no pointer to it is kept.
    const protocol::BrioRecord record = Record();
    const auto* recordBytes = reinterpret_cast<const uint8_t*>(&record);
    // Built once on the first call; the lambdas capture nothing, so a fresh world can be passed
    // each time. The two mixer cases share one command and differ only in their second and third
    // words. ReadRegister and GetEnableFlags expect 4 reply bytes; the others expect none.
    // WriteDriverLog's input includes the terminating zero.
    static const std::vector<WireCase> cases = {
        {"SetParameter(52, 2)", [](W& w) { return w.mClient.SetParameter(52, 2); }, kMainUnit, protocol::CmdSetParameter,
         Then(kTagAndVersion, Le({52, 2})), 0},
        {"SetMixerLevel(3, 0x1FF)", [](W& w) { return w.mClient.SetMixerLevel(3, 0x1FF); }, kMainUnit, protocol::CmdMixerRequest,
         Then(kTagAndVersion, Le({3, 0, 1, 0xFF})), 0},
        {"SetMixerPan(3, 0x1FF)", [](W& w) { return w.mClient.SetMixerPan(3, 0x1FF); }, kMainUnit, protocol::CmdMixerRequest,
         Then(kTagAndVersion, Le({3, 1, 0, 0xFF})), 0},
        {"SetBrioRecord", [](W& w) { return w.mClient.SetBrioRecord(Record()); }, kMainUnit, protocol::CmdSetBrioRecord,
         std::vector<uint8_t>(recordBytes, recordBytes + sizeof record), 0},
        {"SwapBrioRecords", [](W& w) { return w.mClient.SwapBrioRecords({0x2A, 0x2B}); }, kMainUnit, protocol::CmdSwapBrioRecords,
         Le({0x2A, 0x2B}), 0},
        {"SetBrioLed", [](W& w) { return w.mClient.SetBrioLed({0x2A, 91, 1}); }, kMainUnit, protocol::CmdSetBrioLed,
         Le({0x2A, 91, 1}), 0},
        {"WriteMidiMapping", [](W& w) { return w.mClient.WriteMidiMapping(0x4A2800B5); }, kMainUnit, protocol::CmdWriteRegister,
         Le({0x410, 0x4A2800B5}), 0},
        {"WriteRegisterMain", [](W& w) { return w.mClient.WriteRegisterMain(0x408, 7); }, kMainUnit, protocol::CmdWriteRegister,
         Le({0x408, 7}), 0},
        {"WriteRegister", [](W& w) { return w.mClient.WriteRegister(w.Expansion(), 0x184, 2); }, kExpansionUnit,
         protocol::CmdWriteRegister, Le({0x184, 2}), 0},
        {"ReadRegister", [](W& w) { return w.mClient.ReadRegister(w.Expansion(), 0x188); }, kExpansionUnit, protocol::CmdReadRegister,
         Le({0x188}), 4},
        {"GetEnableFlags", [](W& w) { uint32_t flags = 0; return w.mClient.GetEnableFlags(&flags); }, kMainUnit,
         protocol::CmdGetEnableFlags, {}, 4},
        {"SetEnableFlagsMain(0x13)", [](W& w) { return w.mClient.SetEnableFlagsMain(0x13); }, kMainUnit, protocol::CmdSetEnableFlags,
         Le({0x13}), 0},
        {"SetEnableFlags(h, 0)", [](W& w) { return w.mClient.SetEnableFlags(w.Expansion(), 0); }, kExpansionUnit,
         protocol::CmdSetEnableFlags, Le({0}), 0},
        {"WriteDriverLog", [](W& w) { return w.mClient.WriteDriverLog("hi"); }, kMainUnit, protocol::CmdWriteLog, {'h', 'i', 0}, 0},
        {"WriteMidiOutBlock", [](W& w) { return w.mClient.WriteMidiOutBlock(kMidiBlock, sizeof kMidiBlock); }, kMainUnit,
         protocol::CmdWriteMidiOutBlock, std::vector<uint8_t>(kMidiBlock, kMidiBlock + sizeof kMidiBlock), 0},
        {"WriteFlashBuffer", [](W& w) { return w.mClient.WriteFlashBuffer(w.Expansion(), kFlashBytes, sizeof kFlashBytes); },
         kExpansionUnit, protocol::CmdWriteFlashBuffer, std::vector<uint8_t>(kFlashBytes, kFlashBytes + sizeof kFlashBytes), 0},
    };
    return cases;
}

} // namespace

TEST(WriteWrappers, EachRequestAsTheUnitReceivesIt)
{
    // Each case gets a fresh world, so requests, faults and unit indices never carry over between
    // cases.
    for (const WireCase& c : WireCases()) {
        SCOPED_TRACE(c.mName);
        WriteWorld world;
        c.mCall(world);
        const std::vector<Request> requests = world.mMachine.Requests();
        // Each wrapper must send exactly one request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mUnit, c.mUnit);
        EXPECT_EQ(requests[0].mCommand, c.mCommand);
        EXPECT_EQ(requests[0].mInput, c.mInput);
        // The input length equals the expected bytes, so nothing is padded or truncated.
        EXPECT_EQ(requests[0].mIn, c.mInput.size());
        EXPECT_EQ(requests[0].mOut, c.mOut);
    }
}

TEST(WriteWrappers, AWriteAnswersTheCallsResult)
{
    for (const WireCase& c : WireCases()) {
        // ReadRegister is skipped because it answers the register's value, not a status.
        if (c.mCommand == protocol::CmdReadRegister) {
            continue;
        }
        SCOPED_TRACE(c.mName);
        WriteWorld world;
        EXPECT_EQ(c.mCall(world), 0u);
        // Same world: the fault fails every later request of that command on that unit, and the
        // wrapper must pass on 99.
        world.mMachine.Unit(c.mUnit).mFaults[c.mCommand] = {};
        EXPECT_EQ(c.mCall(world), 99u);
    }
}

TEST(WriteWrappers, TheDriverWideRequestsGoToTheFirstOpenHandle)
{
    const std::function<uint32_t(WriteWorld&)> calls[] = {
        [](WriteWorld& w) { return w.mClient.SetParameter(52, 2); },
        [](WriteWorld& w) { return w.mClient.SetBrioRecord(Record()); },
        [](WriteWorld& w) { return w.mClient.SwapBrioRecords({1, 2}); },
        [](WriteWorld& w) { return w.mClient.SetBrioLed({1, 2, 1}); },
        [](WriteWorld& w) { return w.mClient.SetMixerLevel(0, 1); },
        [](WriteWorld& w) { return w.mClient.SetMixerPan(0, 1); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        {
            // With a main unit present, each driver-wide call goes to unit 0, the main unit.
            WriteWorld world(true, 2);
            EXPECT_EQ(calls[i](world), 0u);
            EXPECT_EQ(world.mMachine.Requests().at(0).mUnit, kMainUnit);
        }
        {
            // Without a main unit, units 0 and 1 are both expansion units, and the first list
            // entry reaches unit 0.
            WriteWorld world(false, 2);
            EXPECT_EQ(calls[i](world), 0u);
            EXPECT_EQ(world.mMachine.Requests().at(0).mUnit, 0u) << "the expansion unit in the first entry";
        }
        {
            WriteWorld world(false, 2);
            // Closing the first entry's handle moves the target to the next open entry, unit 1.
            world.mClient.CloseDevice(world.mClient.mBrioHandleList[0]);
            EXPECT_EQ(calls[i](world), 0u);
            EXPECT_EQ(world.mMachine.Requests().at(0).mUnit, 1u) << "the first entry in use";
        }
        {
            // With no units at all there is no open handle: the call answers 99 and sends nothing.
            WriteWorld world(false, 0);
            EXPECT_EQ(world.mClient.GetFirstOpenHandle(), kNoHandle);
            EXPECT_EQ(calls[i](world), 99u);
            EXPECT_TRUE(world.mMachine.Requests().empty());
        }
    }
}

TEST(WriteWrappers, WithNoMainUnitTheMainFormsAnswer99AndReachNoDevice)
{
    // Only one expansion unit, so each main-unit form has no device to reach.
    WriteWorld world(false, 1);
    uint32_t flags = 0;
    EXPECT_EQ(world.mClient.WriteMidiMapping(1), 99u);
    EXPECT_EQ(world.mClient.WriteRegisterMain(0x408, 1), 99u);
    EXPECT_EQ(world.mClient.SetEnableFlagsMain(3), 99u);
    EXPECT_EQ(world.mClient.GetEnableFlags(&flags), 99u);
    EXPECT_EQ(world.mClient.WriteDriverLog("x"), 99u);
    EXPECT_EQ(world.mClient.WriteMidiOutBlock(kMidiBlock, sizeof kMidiBlock), 99u);
    // ReadRegisterMain answers 0 here, a register value, where the other forms answer 99.
    EXPECT_EQ(world.mClient.ReadRegisterMain(0x188), 0u);
    EXPECT_TRUE(world.mMachine.Requests().empty());
}

TEST(WriteWrappers, ACallThatGivesNothingToSendAnswers99AndSendsNothing)
{
    const struct {
        const char* mName;
        std::function<uint32_t(WriteWorld&)> mCall;
    } cases[] = {
        {"WriteDriverLog(nullptr)", [](WriteWorld& w) { return w.mClient.WriteDriverLog(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        WriteWorld world;
        EXPECT_EQ(c.mCall(world), 99u);
        EXPECT_TRUE(world.mMachine.Requests().empty());
    }
}

TEST(WriteWrappers, TheMixerSwitchesSendNothing)
{
    // With and without a main unit, and with no expansion units, both switches answer 0 yet send
    // no request.
    for (const bool withMain : {true, false}) {
        WriteWorld world(withMain, 0);
        EXPECT_EQ(world.mClient.SetMixerSwitchA(1, 1), 0u);
        EXPECT_EQ(world.mClient.SetMixerSwitchB(1, 0), 0u);
        EXPECT_TRUE(world.mMachine.Requests().empty());
    }
}
