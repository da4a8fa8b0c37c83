// Commands 256-266 from a host process through the buffered device-control
// path: every length and limit, the buffer request checked whole before
// anything is mapped, the mapping of the halves into the host, the host's
// event, and the session that only its own process may steer.
#include "tests/windows/support/AsioHost.h"

#include "platform/kernel/Event.h"
#include "protocol/AsioCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using kernel::NTSTATUS;
using wintest::BufferRequestSpec;
using wintest::HostProcess;
using wintest::Request;

using wintest::kOutputSlot;
// Inputs use slots 0 up to kOutputSlot, and outputs use kOutputSlot plus their channel, as the
// checks below index them.
constexpr uint32_t kSlots = 2 * kOutputSlot;

// The parameter is true for a 32-bit host process and false for a 64-bit one.
std::string CallerName(const testing::TestParamInfo<bool>& info) { return info.param ? "Caller32" : "Caller64"; }

class AsioFixture : public testing::TestWithParam<bool> {
protected:
    // File requests are routed and channel halves allocated before the host opens the device. The
    // destructor frees the halves again.
    AsioFixture()
    {
        wintest::RouteFileRequests(m);
        d.AllocateChannelHalves();
        file = host.Open();
    }
    ~AsioFixture() override { d.FreeChannelHalves(); }

    // A snapshot of the use count of every slot, compared before and after a command to show that
    // no claim changed.
    std::vector<uint32_t> UseCounts() const
    {
        std::vector<uint32_t> counts;
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            counts.push_back(d.UseCount(slot));
        }
        return counts;
    }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    // Members are built in declaration order, so the machine and its device exist before the host
    // process is created.
    HostProcess host{m, GetParam()};
    kernel::HANDLE file = 0;
};

// ---- Lengths and limits of every command ----

struct LengthCase {
    const char* name;
    uint32_t command;
    uint32_t in64, out64, in32, out32;
    NTSTATUS status;
    uint32_t reply64, reply32;
};

constexpr NTSTATUS kOk = kernel::STATUS_SUCCESS;
constexpr NTSTATUS kBad = kernel::STATUS_INVALID_PARAMETER;

// Lengths differ by caller: Start takes an 8-byte handle from a 64-bit caller and a 4-byte one
// from a 32-bit caller. CreateBuffers takes 296 in and 1088 out for a 64-bit caller, and 292 in
// and 544 out for a 32-bit one. Swapping layouts, or being off by one byte either way, fails.
// Commands marked kOk here accept any length.
const LengthCase kLengthCases[] = {
    {.name = "InfoExact", .command = protocol::CmdAsioGetInfo, .in64 = 0, .out64 = 20, .in32 = 0, .out32 = 20,
     .status = kOk, .reply64 = 20, .reply32 = 20},
    {.name = "InfoLonger", .command = protocol::CmdAsioGetInfo, .in64 = 64, .out64 = 64, .in32 = 64, .out32 = 64,
     .status = kOk, .reply64 = 20, .reply32 = 20},
    {.name = "InfoShort", .command = protocol::CmdAsioGetInfo, .in64 = 0, .out64 = 19, .in32 = 0, .out32 = 19,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "InfoNone", .command = protocol::CmdAsioGetInfo, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "StartOtherCallersHandle", .command = protocol::CmdAsioStart, .in64 = 4, .out64 = 4, .in32 = 8, .out32 = 8,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "StartNoReply", .command = protocol::CmdAsioStart, .in64 = 8, .out64 = 0, .in32 = 4, .out32 = 0,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "StartNoHandle", .command = protocol::CmdAsioStart, .in64 = 0, .out64 = 8, .in32 = 0, .out32 = 4,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "StartLonger", .command = protocol::CmdAsioStart, .in64 = 16, .out64 = 16, .in32 = 16, .out32 = 16,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "Stop", .command = protocol::CmdAsioStop, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "CreateOtherCallersLayout", .command = protocol::CmdAsioCreateBuffers, .in64 = 292, .out64 = 544, .in32 = 296,
     .out32 = 1088, .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "CreateShortRequest", .command = protocol::CmdAsioCreateBuffers, .in64 = 295, .out64 = 1088, .in32 = 291,
     .out32 = 544, .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "CreateShortReply", .command = protocol::CmdAsioCreateBuffers, .in64 = 296, .out64 = 1087, .in32 = 292, .out32 = 543,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "CreateLongReply", .command = protocol::CmdAsioCreateBuffers, .in64 = 296, .out64 = 1089, .in32 = 292, .out32 = 545,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "CreateNothing", .command = protocol::CmdAsioCreateBuffers, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "Dispose", .command = protocol::CmdAsioDisposeBuffers, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "Close", .command = protocol::CmdAsioClose, .in64 = 8, .out64 = 8, .in32 = 8, .out32 = 8,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "ClockShort", .command = protocol::CmdAsioSetClockSource, .in64 = 3, .out64 = 0, .in32 = 3, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "ClockNone", .command = protocol::CmdAsioSetClockSource, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "StatusExact", .command = protocol::CmdAsioGetClockStatus, .in64 = 0, .out64 = 12, .in32 = 0, .out32 = 12,
     .status = kOk, .reply64 = 12, .reply32 = 12},
    {.name = "StatusShort", .command = protocol::CmdAsioGetClockStatus, .in64 = 0, .out64 = 11, .in32 = 0, .out32 = 11,
     .status = kBad, .reply64 = 0, .reply32 = 0},
    {.name = "RateLong", .command = protocol::CmdAsioSetSampleRate, .in64 = 8, .out64 = 0, .in32 = 8, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "OutputReady", .command = protocol::CmdAsioOutputReady, .in64 = 0, .out64 = 0, .in32 = 0, .out32 = 0,
     .status = kOk, .reply64 = 0, .reply32 = 0},
    {.name = "ConstantsExact", .command = protocol::CmdAsioGetConstants, .in64 = 0, .out64 = 16, .in32 = 0, .out32 = 16,
     .status = kOk, .reply64 = 16, .reply32 = 16},
    {.name = "ConstantsShort", .command = protocol::CmdAsioGetConstants, .in64 = 0, .out64 = 15, .in32 = 0, .out32 = 15,
     .status = kBad, .reply64 = 0, .reply32 = 0},
};

using AsioLengths = AsioFixture;

TEST_P(AsioLengths, EveryCommandChecksItsLengthsAndRepliesWithinThem)
{
    const bool caller32 = GetParam();
    for (const LengthCase& c : kLengthCases) {
        SCOPED_TRACE(c.name);
        const uint32_t in = caller32 ? c.in32 : c.in64;
        const uint32_t out = caller32 ? c.out32 : c.out64;
        // The request is all zeros and exactly `in` bytes long.
        const std::vector<uint8_t> request(in, 0);
        const wintest::CommandResult result = host.Command(file, c.command, request.data(), in, out);
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mReturned, caller32 ? c.reply32 : c.reply64);
        // Bytes past the returned length must keep the host's fill value, so a reply never writes
        // beyond what it reports.
        for (size_t i = result.mReturned; i < result.mOut.size(); ++i) {
            ASSERT_EQ(result.mOut[i], wintest::kUntouched) << "byte " << i;
        }
    }
    // Every Start case fails, so the whole table leaves no mapping and no shared-buffer mode.
    EXPECT_EQ(host.Mappings(), 0u);
    EXPECT_FALSE(d.SharedBufferMode());
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioLengths, testing::Bool(), CallerName);

// ---- Command 259: checked whole before anything is mapped ----

struct BadRequest {
    const char* name;
    std::function<void(BufferRequestSpec&)> spoil;
};

// Counts of 19 and channel 18 are out of range. A zero frame count is refused. 2049 frames at the
// default width and 4097 frames at 16 bits both exceed a half by one frame. 0x40000001 and
// 0x80000000 frames wrap to 4 and 0 when multiplied by four bytes in 32 bits.
const BadRequest kBadRequests[] = {
    {"NineteenOutputs", [](BufferRequestSpec& r) { r.mOutputCount = 19; }},
    {"NineteenInputs", [](BufferRequestSpec& r) { r.mInputCount = 19; }},
    {"HugeOutputCount", [](BufferRequestSpec& r) { r.mOutputCount = 0xFFFFFFFF; }},
    {"OutputChannel18", [](BufferRequestSpec& r) { r.mOutputs[1] = 18; }},
    {"InputChannelHuge", [](BufferRequestSpec& r) { r.mInputs[2] = 0x80000000; }},
    {"NoFrames", [](BufferRequestSpec& r) { r.mBufferFrames = 0; }},
    {"OneFrameMoreThanAHalf", [](BufferRequestSpec& r) { r.mBufferFrames = 2049; }},
    {"OneFrameMoreThanAHalfOf16Bits",
     [](BufferRequestSpec& r) {
         r.mSampleWidth = 16;
         r.mBufferFrames = 4097;
     }},
    {"LengthWrapsTo4In32Bits", [](BufferRequestSpec& r) { r.mBufferFrames = 0x40000001; }},
    {"LengthWrapsTo0In32Bits", [](BufferRequestSpec& r) { r.mBufferFrames = 0x80000000; }},
};

using AsioBadCreate = AsioFixture;

TEST_P(AsioBadCreate, FailsWithNothingMappedAndNoClaimChanged)
{
    const auto before = UseCounts();
    for (const BadRequest& c : kBadRequests) {
        SCOPED_TRACE(c.name);
        // Request takes frames, output channels, input channels and an optional sample width. This
        // valid request is then spoiled by the case.
        BufferRequestSpec spec = Request(256, {0, 1, 2}, {3, 4, 5});
        c.spoil(spec);
        const wintest::CommandResult result = host.CreateBuffers(file, spec);
        EXPECT_EQ(result.mStatus, kernel::STATUS_INVALID_PARAMETER);
        EXPECT_EQ(result.mReturned, 0u);
        EXPECT_EQ(host.Mappings(), 0u);
        // The whole request is checked before any claim is taken, so the use counts match the
        // snapshot after every case.
        EXPECT_EQ(UseCounts(), before);
        EXPECT_EQ(d.HalfIndexByte(), nullptr);
        EXPECT_EQ(d.AsioOutputMask(), 0u);
    }
}

TEST_P(AsioBadCreate, AChannelWithoutHalvesFails)
{
    // Removes half B of output 5 and puts it back before the checks, so the fixture's teardown
    // frees both halves.
    const windows::ChannelHalfPair kept = d.ChannelHalves(kOutputSlot + 5);
    d.SetChannelHalves(kOutputSlot + 5, kept.mHalfA, nullptr);
    const wintest::CommandResult result = host.CreateBuffers(file, Request(256, {4, 5}, {}));
    d.SetChannelHalves(kOutputSlot + 5, kept.mHalfA, kept.mHalfB);
    EXPECT_EQ(result.mStatus, kernel::STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host.Mappings(), 0u);
    // Output 4 was claimed before 5 was found without its half, and that claim is taken back.
    EXPECT_EQ(d.UseCount(kOutputSlot + 4), 0u);
}

TEST_P(AsioBadCreate, AnAllocationRefusedAnywhereTakesBackWhatWasMade)
{
    // Each allocation of the request in turn is refused, until one passes.
    for (uint64_t nth = 1;; ++nth) {
        // Refuses the nth allocation for each nth in turn, until the request succeeds.
        SCOPED_TRACE(nth);
        m.mKernel.GetPool().FailNthAllocation(nth);
        const wintest::CommandResult result = host.CreateBuffers(file, Request(256, {0, 1}, {2}));
        m.mKernel.GetPool().ClearFailures();
        if (result.mStatus == kernel::STATUS_SUCCESS) {
            EXPECT_GT(nth, 8u) << "the index, its MDL and six MDLs of halves";
            break;
        }
        // Each refusal leaves no mapping, no claim and no index.
        EXPECT_EQ(result.mStatus, kernel::STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(host.Mappings(), 0u);
        EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0));
        EXPECT_EQ(d.HalfIndexByte(), nullptr);
        // Gives up after 63 refusals rather than looping for ever.
        ASSERT_LT(nth, 64u);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioBadCreate, testing::Bool(), CallerName);

// ---- Command 259: the halves in the host ----

using AsioCreate = AsioFixture;

TEST_P(AsioCreate, EachEntryAliasesItsHalfAndEntriesPastTheCountsKeepWhatTheyHeld)
{
    const bool caller32 = GetParam();
    // Stale channel numbers past the counts are not looked at.
    BufferRequestSpec spec = Request(512, {0, 3}, {1, 16, 17});
    // Entries past the counts keep these values in the reply, because the driver never reads them.
    spec.mOutputs.push_back(999);
    spec.mInputs.push_back(0xDEAD);
    // The request's bytes exactly as sent, to compare against what the reply leaves untouched.
    const std::vector<uint8_t> sent = spec.Bytes(caller32);
    const wintest::CommandResult result = host.CreateBuffers(file, spec);
    ASSERT_EQ(result.mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(result.mReturned, result.mOut.size());
    // The index and two halves per channel.
    EXPECT_EQ(host.Mappings(), 1u + 2u * 5u);

    // Each entry holds two half addresses, 4 bytes each for a 32-bit caller and 8 bytes each for a
    // 64-bit one. The outputs array starts at 272 or 544.
    const uint32_t entryBytes = caller32 ? 8 : 16;
    const uint32_t outputsAt = caller32 ? 272 : 544;
    auto check = [&](const std::vector<wintest::HostHalves>& entries, const std::vector<uint32_t>& channels,
                     uint32_t firstSlot) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const windows::ChannelHalfPair halves = d.ChannelHalves(firstSlot + channels[i]);
            for (auto [user, driver] : {std::pair{entries[i].mHalfA, halves.mHalfA},
                                        std::pair{entries[i].mHalfB, halves.mHalfB}}) {
                ASSERT_NE(user, 0u);
                if (caller32) {
                    // For a 32-bit caller, the whole half must fit below 4 GiB.
                    EXPECT_LT(user + protocol::kChannelHalfBytes, uint64_t(1) << 32);
                }
                auto* seen = reinterpret_cast<uint32_t*>(uintptr_t(user));
                // The host's address must be a different mapping of the same memory. A word
                // written through it is read back through the driver's pointer and then cleared.
                EXPECT_NE(static_cast<void*>(seen), static_cast<void*>(driver)) << "a second mapping";
                seen[511] = 0x5A000000 + channels[i];
                EXPECT_EQ(driver[511], 0x5A000000 + channels[i]);
                seen[511] = 0;
            }
        }
    };
    check(host.Inputs(result, 3), {1, 16, 17}, 0);
    check(host.Outputs(result, 2), {0, 3}, kOutputSlot);

    // Past the written entries: the request's bytes, then the zeros after it.
    auto original = [&](size_t i) { return i < sent.size() ? sent[i] : uint8_t(0); };
    // The gap between the three input entries and the start of the outputs, then everything after
    // the two output entries.
    for (size_t i = 3 * entryBytes; i < outputsAt; ++i) {
        ASSERT_EQ(result.mOut[i], original(i)) << "byte " << i;
    }
    for (size_t i = outputsAt + 2 * entryBytes; i < result.mOut.size(); ++i) {
        ASSERT_EQ(result.mOut[i], original(i)) << "byte " << i;
    }

    EXPECT_EQ(d.AsioOutputMask(), (1u << 0) | (1u << 3));
    for (uint32_t channel : {1u, 16u, 17u}) {
        EXPECT_EQ(d.UseCount(channel), 1u);
    }
    for (uint32_t channel : {0u, 3u}) {
        EXPECT_EQ(d.UseCount(kOutputSlot + channel), 1u);
    }

    EXPECT_EQ(host.Command(file, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(host.Mappings(), 0u);
    EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0));
    EXPECT_EQ(d.AsioOutputMask(), 0u);
}

TEST_P(AsioCreate, SixteenBitSamplesMapFramesTimesTwoBytes)
{
    // 4096 frames × 2 bytes fill one half, and the mappings are the index plus the channel's two
    // halves.
    const wintest::CommandResult result = host.CreateBuffers(file, Request(4096, {2}, {}, 16));
    ASSERT_EQ(result.mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(host.Mappings(), 3u);
}

TEST_P(AsioCreate, TheIndexIsAZeroedPageOfItsOwn)
{
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0}, {0})).mStatus, kernel::STATUS_SUCCESS);
    const uint8_t* index = d.HalfIndexByte();
    ASSERT_NE(index, nullptr);
    // The index is page aligned, and its pool block is exactly one page.
    EXPECT_EQ(uintptr_t(index) % kernel::kPageSize, 0u);
    EXPECT_EQ(m.mKernel.GetPool().BlockSize(index), std::optional<size_t>(kernel::kPageSize));
    // A successful Start replies with the index's user address.
    const wintest::CommandResult started = host.Start(file, host.CreateEvent());
    ASSERT_EQ(started.mStatus, kernel::STATUS_SUCCESS);
    const uint64_t user = host.Word(started);
    ASSERT_NE(user, 0u);
    EXPECT_EQ(user % kernel::kPageSize, 0u);
    const auto* page = reinterpret_cast<const uint8_t*>(uintptr_t(user));
    for (size_t i = 0; i < kernel::kPageSize; ++i) {
        ASSERT_EQ(page[i], 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioCreate, testing::Bool(), CallerName);

// ---- Command 257: the host's event ----

using AsioStart = AsioFixture;

TEST_P(AsioStart, OnlyAnEventHandleWithModifyAccessIsTaken)
{
    const uint64_t holdersBefore = m.Held(wintest::kTagWdm);
    struct Case {
        const char* name;
        kernel::HANDLE handle;
        NTSTATUS status;
    };
    // The same event opened for waiting only.
    kernel::Object* waitable = nullptr;
    // Looks up the event object from a new handle and inserts a second handle with SYNCHRONIZE
    // access only, then drops the reference the lookup took.
    ASSERT_EQ(host.Process().ReferenceByHandle(host.CreateEvent(), 0, kernel::ObjectType::Event, &waitable),
              kernel::STATUS_SUCCESS);
    const kernel::HANDLE waitOnly = host.Process().InsertHandle(waitable, kernel::SYNCHRONIZE);
    kernel::ObDereferenceObject(waitable);
    const Case cases[] = {
        {"NoHandle", 0, kernel::STATUS_INVALID_HANDLE},
        {"UnknownHandle", 0x1234, kernel::STATUS_INVALID_HANDLE},
        {"HandleAbove32Bits", uint64_t(1) << 32 | 0x1234, kernel::STATUS_INVALID_HANDLE},
        {"AFileHandle", file, kernel::STATUS_OBJECT_TYPE_MISMATCH},
        {"AnEventForWaitingOnly", waitOnly, kernel::STATUS_ACCESS_DENIED},
    };
    // Each refused handle leaves no shared-buffer mode, no event and no extra holder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.Start(file, c.handle).mStatus, c.status);
        EXPECT_FALSE(d.SharedBufferMode());
        EXPECT_EQ(d.AsioEvent(), nullptr);
        EXPECT_EQ(m.Held(wintest::kTagWdm), holdersBefore);
    }
    const kernel::HANDLE event = host.CreateEvent();
    const wintest::CommandResult started = host.Start(file, event);
    EXPECT_EQ(started.mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(started.mReturned, host.HandleBytes());
    EXPECT_EQ(host.Word(started), 0u) << "no buffers yet: no index";
    EXPECT_TRUE(d.SharedBufferMode());
    ASSERT_NE(d.AsioEvent(), nullptr);

    // A second start replaces the holder; the host's close leaves the
    // driver's reference alive.
    const kernel::HANDLE second = host.CreateEvent();
    // A second Start swaps the holder, so exactly one stays allocated.
    ASSERT_EQ(host.Start(file, second).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(m.Held(wintest::kTagWdm), holdersBefore + 1);
    // The host closes its only handle to the second event. Setting the event afterwards still
    // works and counts once.
    host.Close(second);
    kernel::KeSetEvent(d.AsioEvent(), 0, false);
    EXPECT_EQ(d.AsioEvent()->SetCount(), 1u);
}

TEST_P(AsioStart, AHolderThatCannotBeHadFailsTheStart)
{
    const kernel::HANDLE event = host.CreateEvent();
    // Refuses every allocation under the driver's tag, so the holder cannot be allocated.
    m.mKernel.GetPool().FailTag(wintest::kTagWdm);
    EXPECT_EQ(host.Start(file, event).mStatus, kernel::STATUS_INSUFFICIENT_RESOURCES);
    m.mKernel.GetPool().ClearFailures();
    EXPECT_FALSE(d.SharedBufferMode());
    EXPECT_EQ(d.AsioEvent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioStart, testing::Bool(), CallerName);

// ---- The session and its owner ----

using AsioSession = AsioFixture;

TEST_P(AsioSession, AnotherProcessCannotSteerALiveSession)
{
    // Seven mappings: the index plus two halves for each of three channels.
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0, 1}, {0})).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Start(file, host.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
    const auto counts = UseCounts();

    HostProcess other(m, GetParam());
    const kernel::HANDLE otherFile = other.Open();
    const kernel::HANDLE otherEvent = other.CreateEvent();
    const std::vector<uint8_t> handle(other.HandleBytes(), 0);
    // Every steering command from another process is refused while the session lives, and nothing
    // about it changes.
    EXPECT_EQ(other.Start(otherFile, otherEvent).mStatus, kernel::STATUS_ACCESS_DENIED);
    EXPECT_EQ(other.Command(otherFile, protocol::CmdAsioStop, nullptr, 0, 0).mStatus, kernel::STATUS_ACCESS_DENIED);
    EXPECT_EQ(other.CreateBuffers(otherFile, Request(256, {2}, {})).mStatus, kernel::STATUS_ACCESS_DENIED);
    EXPECT_EQ(other.Command(otherFile, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0).mStatus,
              kernel::STATUS_ACCESS_DENIED);
    EXPECT_EQ(other.Command(otherFile, protocol::CmdAsioOutputReady, nullptr, 0, 0).mStatus,
              kernel::STATUS_ACCESS_DENIED);
    EXPECT_EQ(other.Mappings(), 0u);
    EXPECT_EQ(host.Mappings(), 7u);
    EXPECT_EQ(UseCounts(), counts);
    EXPECT_TRUE(d.SharedBufferMode());
    // The other process closing its handle ends nothing.
    other.Close(otherFile);
    EXPECT_EQ(host.Mappings(), 7u);

    // Once the session is over, any process may start one.
    EXPECT_EQ(host.Command(file, protocol::CmdAsioStop, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(host.Command(file, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    const kernel::HANDLE reopened = other.Open();
    // After Stop and Dispose, another process can build a session. Three mappings: the index and
    // one channel's two halves.
    EXPECT_EQ(other.CreateBuffers(reopened, Request(256, {2}, {})).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(other.Mappings(), 3u);
}

TEST_P(AsioSession, ASecondDriverObjectInTheSameProcessReplacesTheOldSession)
{
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0, 1}, {0})).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Start(file, host.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
    // The second object opens a handle of its own and never sees 258 or 260
    // of the first.
    const kernel::HANDLE second = host.Open();
    // Five mappings: the index plus two channels. Only input 3 and output 2 stay claimed.
    const wintest::CommandResult created = host.CreateBuffers(second, Request(128, {2}, {3}));
    ASSERT_EQ(created.mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(host.Mappings(), 5u);
    EXPECT_FALSE(d.SharedBufferMode()) << "the old session was stopped";
    EXPECT_EQ(d.AsioEvent(), nullptr) << "and its event released";
    std::vector<uint32_t> expected(kSlots, 0);
    expected[3] = 1;
    expected[kOutputSlot + 2] = 1;
    EXPECT_EQ(UseCounts(), expected);
    // The old handle's close no longer owns anything.
    host.Close(file);
    EXPECT_EQ(host.Mappings(), 5u);
    host.Close(second);
    EXPECT_EQ(host.Mappings(), 0u);
}

TEST_P(AsioSession, ClosingTheOwningHandleEndsTheSession)
{
    const uint64_t heldBefore = m.Held(wintest::kTagWdm);
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0, 1}, {0, 2})).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Start(file, host.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
    // Closing the owning handle unmaps everything, releases every claim and the event, and returns
    // the holder memory.
    host.Close(file);
    EXPECT_EQ(host.Mappings(), 0u);
    EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0));
    EXPECT_FALSE(d.SharedBufferMode());
    EXPECT_EQ(d.AsioEvent(), nullptr);
    EXPECT_EQ(m.Held(wintest::kTagWdm), heldBefore);
}

TEST_P(AsioSession, TheEndOfTheProcessEndsTheSession)
{
    const uint64_t heldBefore = m.Held(wintest::kTagWdm);
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0, 1}, {0, 2})).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Start(file, host.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
    // A mapping left at the end would be a verifier failure.
    host.End();
    EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0));
    EXPECT_FALSE(d.SharedBufferMode());
    EXPECT_EQ(d.AsioEvent(), nullptr);
    EXPECT_EQ(m.Held(wintest::kTagWdm), heldBefore);
}

TEST_P(AsioSession, TwoProcessesRacingForTheSessionLeaveOneWholeSessionOrNone)
{
    // The other process has the opposite bitness, so both layouts race together.
    HostProcess other(m, !GetParam());
    const kernel::HANDLE otherFile = other.Open();
    std::atomic<bool> go{false};
    // Both threads spin until go is set, then create and dispose 200 times and end with one more
    // create, so one of them may hold the session at the end.
    auto contend = [&go](HostProcess& process, kernel::HANDLE handle, std::vector<uint32_t> channels) {
        while (!go.load()) {
        }
        for (int round = 0; round < 200; ++round) {
            process.CreateBuffers(handle, Request(64, channels, channels));
            process.Command(handle, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0);
        }
        process.CreateBuffers(handle, Request(64, channels, channels));
    };
    std::thread first(contend, std::ref(host), file, std::vector<uint32_t>{0, 1});
    std::thread second(contend, std::ref(other), otherFile, std::vector<uint32_t>{1, 2, 3});
    go = true;
    first.join();
    second.join();
    for (HostProcess* process : {&host, &other}) {
        // Only the session's process may hold mappings, and it must hold exactly as many as the
        // driver accounts for.
        const bool owner = d.SessionProcess() == &process->Process();
        EXPECT_EQ(process->Mappings(), owner ? d.AccountedMappings() : 0u);
    }
    other.End();
    host.Close(file);
    EXPECT_EQ(d.AccountedMappings(), 0u);
    EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0));
}

// The handle closes while its 257 or 259 is already dispatched: cleanup
// runs first (it does not wait for requests in flight), and the request that
// follows builds nothing.
TEST_P(AsioSession, AStartOrCreateThatArrivesAfterItsHandlesCleanupBuildsNothing)
{
    const uint64_t heldBefore = m.Held(wintest::kTagWdm);
    for (const uint32_t command : {protocol::CmdAsioCreateBuffers, protocol::CmdAsioStart}) {
        const kernel::HANDLE closing = host.Open();
        // Closes the handle as its command arrives, so cleanup runs before the command is handled.
        wintest::BeforeEachDeviceControl([&, command](uint32_t arriving) {
            if (arriving == command) {
                host.Close(closing);
            }
        });
        const wintest::CommandResult result = command == protocol::CmdAsioStart
                                                  ? host.Start(closing, host.CreateEvent())
                                                  : host.CreateBuffers(closing, Request(256, {0, 1}, {0}));
        // Removes the hook before the checks, so later commands run normally.
        wintest::BeforeEachDeviceControl({});
        // The command finds its handle being closed and builds nothing.
        EXPECT_EQ(result.mStatus, kernel::STATUS_DELETE_PENDING) << command;
        EXPECT_EQ(host.Mappings(), 0u) << command;
        EXPECT_EQ(d.SessionProcess(), nullptr) << command;
        EXPECT_FALSE(d.SharedBufferMode()) << command;
        EXPECT_EQ(d.AsioEvent(), nullptr) << command;
        EXPECT_EQ(UseCounts(), std::vector<uint32_t>(kSlots, 0)) << command;
    }
    EXPECT_EQ(m.Held(wintest::kTagWdm), heldBefore);
    // The process ends with nothing mapped (a verifier failure otherwise),
    // and the other handle still builds a session.
    EXPECT_EQ(host.CreateBuffers(file, Request(256, {0}, {})).mStatus, kernel::STATUS_SUCCESS);
}

// A second process that opens the device while a session streams: its
// probes answer, and the session's flags and reset request stay the owner's.
TEST_P(AsioSession, AnotherProcessesProbesLeaveTheSessionsFlagsAlone)
{
    ASSERT_EQ(host.Command(file, protocol::CmdAsioGetInfo, nullptr, 0, 20).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0}, {0})).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Start(file, host.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
    // After the owner's first output-ready, the driver no longer awaits one.
    ASSERT_EQ(host.Command(file, protocol::CmdAsioOutputReady, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_FALSE(d.AwaitingFirstOutputReady());
    d.BufferSizeChanged(); // raises the owner's reset request
    ASSERT_EQ(d.ResetRequest(), 1u);

    HostProcess other(m, GetParam());
    const kernel::HANDLE otherFile = other.Open();
    const wintest::CommandResult info = other.Command(otherFile, protocol::CmdAsioGetInfo, nullptr, 0, 20);
    EXPECT_EQ(info.mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(info.mReturned, 20u);
    // Another process's GetInfo does not re-arm the wait for a first output-ready.
    EXPECT_FALSE(d.AwaitingFirstOutputReady()) << "the owner's next output-ready still packs";

    const wintest::CommandResult status = other.Command(otherFile, protocol::CmdAsioGetClockStatus, nullptr, 0, 12);
    ASSERT_EQ(status.mStatus, kernel::STATUS_SUCCESS);
    protocol::AsioClockStatus seen{};
    std::memcpy(&seen, status.mOut.data(), sizeof seen);
    // The reset request shows only in the owner's status and is not consumed by another process's
    // query.
    EXPECT_EQ(seen.mResetRequest, 0u) << "no request for another process";
    EXPECT_EQ(other.Command(otherFile, protocol::CmdAsioGetConstants, nullptr, 0, 16).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(d.ResetRequest(), 1u) << "the owner's request is still pending";

    const wintest::CommandResult owners = host.Command(file, protocol::CmdAsioGetClockStatus, nullptr, 0, 12);
    std::memcpy(&seen, owners.mOut.data(), sizeof seen);
    EXPECT_EQ(seen.mResetRequest, 1u);
    other.Close(otherFile);

    // Without a session every file is served as before.
    ASSERT_EQ(host.Command(file, protocol::CmdAsioStop, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    ASSERT_EQ(host.Command(file, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    const kernel::HANDLE later = other.Open();
    EXPECT_EQ(other.Command(later, protocol::CmdAsioGetInfo, nullptr, 0, 20).mStatus, kernel::STATUS_SUCCESS);
    // With no session, GetInfo from any file arms the wait for a first output-ready again.
    EXPECT_TRUE(d.AwaitingFirstOutputReady());
}

// A host that sent 257 and never 259 ends: its event and the shared-buffer
// mode go with its handle, so that a later size change is not held back.
TEST_P(AsioSession, AStartWithoutBuffersEndsWithItsHandle)
{
    const uint64_t heldBefore = m.Held(wintest::kTagWdm);
    {
        // A process of its own that sends only Start and then ends inside this scope.
        HostProcess starter(m, GetParam());
        const kernel::HANDLE starterFile = starter.Open();
        ASSERT_EQ(starter.Start(starterFile, starter.CreateEvent()).mStatus, kernel::STATUS_SUCCESS);
        ASSERT_TRUE(d.SharedBufferMode());
        // Another file's close leaves it be.
        host.Close(file);
        EXPECT_TRUE(d.SharedBufferMode());
        EXPECT_NE(d.AsioEvent(), nullptr);
        starter.End();
    }
    EXPECT_FALSE(d.SharedBufferMode());
    EXPECT_EQ(d.AsioEvent(), nullptr);
    EXPECT_EQ(m.Held(wintest::kTagWdm), heldBefore);
    d.BufferSizeChanged();
    // Once the session is gone, a buffer-size change is not left pending.
    EXPECT_FALSE(d.BufferSizePending());
}

TEST_P(AsioSession, RemovalWhileMappedTakesTheMappingsAwayFirst)
{
    ASSERT_EQ(host.CreateBuffers(file, Request(256, {0}, {0})).mStatus, kernel::STATUS_SUCCESS);
    // Freeing the halves while they are mapped unmaps them from the host first.
    d.FreeChannelHalves();
    EXPECT_EQ(host.Mappings(), 0u);
    EXPECT_EQ(d.ChannelHalves(0).mHalfA, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioSession, testing::Bool(), CallerName);

// ---- After 260 the host's old addresses are gone ----

using AsioDisposeDeathTest = AsioFixture;

TEST_P(AsioDisposeDeathTest, AReadThroughADisposedMappingFaults)
{
    // The threadsafe style re-runs the test in a child process up to the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const wintest::CommandResult created = host.CreateBuffers(file, Request(256, {}, {4}));
    ASSERT_EQ(created.mStatus, kernel::STATUS_SUCCESS);
    const uint64_t user = host.Inputs(created, 1)[0].mHalfA;
    const auto* samples = reinterpret_cast<const volatile uint32_t*>(uintptr_t(user));
    // Before Dispose, the half reads as zero through the host's address.
    EXPECT_EQ(samples[0], 0u);
    ASSERT_EQ(host.Command(file, protocol::CmdAsioDisposeBuffers, nullptr, 0, 0).mStatus, kernel::STATUS_SUCCESS);
    // After Dispose, a read through the old address must end the process.
    EXPECT_DEATH({ [[maybe_unused]] volatile uint32_t word = samples[0]; }, "");
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioDisposeDeathTest, testing::Bool(), CallerName);

// ---- Clock, rate, status and constants ----

using AsioClock = AsioFixture;

TEST_P(AsioClock, OnlyTheFourClocksAndTheFourRatesTakeEffect)
{
    struct Case {
        uint32_t command;
        uint32_t value;
        uint32_t clock;
        uint32_t rate;
    };
    // Cases run in order, so each expected pair carries the values set before it. Clocks 3 and 4
    // and rates 96000 and 48000 take effect, while 0, 5, 96001 and 192000 leave the previous
    // value.
    const Case cases[] = {
        {protocol::CmdAsioSetClockSource, 3, 3, 44100}, {protocol::CmdAsioSetClockSource, 0, 3, 44100},
        {protocol::CmdAsioSetClockSource, 5, 3, 44100}, {protocol::CmdAsioSetClockSource, 4, 4, 44100},
        {protocol::CmdAsioSetSampleRate, 96000, 4, 96000}, {protocol::CmdAsioSetSampleRate, 96001, 4, 96000},
        {protocol::CmdAsioSetSampleRate, 0, 4, 96000},   {protocol::CmdAsioSetSampleRate, 48000, 4, 48000},
        {protocol::CmdAsioSetSampleRate, 192000, 4, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.value));
        // Each value is sent as 4 bytes, with no reply.
        EXPECT_EQ(host.Command(file, c.command, &c.value, 4, 0).mStatus, kernel::STATUS_SUCCESS);
        const wintest::CommandResult status = host.Command(file, protocol::CmdAsioGetClockStatus, nullptr, 0, 12);
        protocol::AsioClockStatus reported;
        std::memcpy(&reported, status.mOut.data(), sizeof reported);
        EXPECT_EQ(reported.mClockSource, c.clock);
        EXPECT_EQ(reported.mSampleRate, c.rate);
    }
}

TEST_P(AsioClock, InfoAndConstants)
{
    const wintest::CommandResult info = host.Command(file, protocol::CmdAsioGetInfo, nullptr, 0, 20);
    protocol::AsioInfo reported;
    std::memcpy(&reported, info.mOut.data(), sizeof reported);
    EXPECT_EQ(reported.mMagic, protocol::kAsioMagic);
    EXPECT_EQ(reported.mBufferFrames, d.BufferFramesInUse());
    // Ten inputs, four outputs and 24-bit samples are reported.
    EXPECT_EQ(reported.mInputCount, 10u);
    EXPECT_EQ(reported.mOutputCount, 4u);
    EXPECT_EQ(reported.mSampleBits, 24u);
    EXPECT_TRUE(d.AwaitingFirstOutputReady());

    const wintest::CommandResult constants = host.Command(file, protocol::CmdAsioGetConstants, nullptr, 0, 16);
    // The four constant words are compared byte for byte.
    const uint32_t expected[4] = {102, 103, 44, 44};
    EXPECT_EQ(std::memcmp(constants.mOut.data(), expected, sizeof expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, AsioClock, testing::Bool(), CallerName);

} // namespace
