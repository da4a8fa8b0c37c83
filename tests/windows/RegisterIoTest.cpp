// Register I/O through the 1394 stand-in: byte order on the wire, the
// unit-gone status switching access off, request-memory failure, and the
// bus position read by ExtractNodeAndGenerationIDs.
#include "tests/windows/support/WinMachine.h"

#include "platform/ieee1394/BusStatus.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using wintest::TestVexaDevice;
using wintest::WinMachine;

constexpr uint32_t kRegister = protocol::kRegOverload;

// Records completions. The status starts at 0xFFFFFFFF so that a callback that never ran cannot be
// mistaken for status 0.
struct Completed {
    int calls = 0;
    uint32_t status = 0xFFFFFFFF;
    // A static function with a void* context, matching the completion callback's shape; the
    // context must point at a Completed.
    static void Record(void* context, uint32_t status)
    {
        auto* seen = static_cast<Completed*>(context);
        ++seen->calls;
        seen->status = status;
    }
};

// Reads four bytes as one host-order word. Comparing against it checks the memory order 11 22 33
// 44 whatever the host's endianness.
uint32_t WireWord(const uint8_t (&bytes)[4])
{
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

TEST(RegisterIo, QuadletsTravelBigEndianEveryWay)
{
    struct Case {
        const char* name;
        std::function<void(TestVexaDevice&)> write;
    };
    // These are static so the capture-free lambdas can reach them, and so asyncWord still exists
    // when an asynchronous write completes after its lambda has returned.
    static uint32_t asyncWord;
    static Completed seen;
    const Case cases[] = {
        {"WriteQuadlet", [](TestVexaDevice& d) { d.WriteQuadlet(nullptr, kRegister, 0x11223344); }},
        {"WriteQuadletAsync, waiting",
         [](TestVexaDevice& d) {
             asyncWord = 0x11223344;
             // A null callback and context: no completion is reported.
             EXPECT_EQ(d.WriteQuadletAsync(nullptr, kRegister, &asyncWord, nullptr, nullptr), 0u);
         }},
        {"WriteQuadletAsync, with completion",
         [](TestVexaDevice& d) {
             asyncWord = 0x11223344;
             EXPECT_EQ(d.WriteQuadletAsync(nullptr, kRegister, &asyncWord, Completed::Record, &seen), 0u);
         }},
        {"WriteBlock, bytes as they are",
         [](TestVexaDevice& d) {
             // Block writes send the bytes unswapped, so the array 11 22 33 44 must land as
             // register value 0x11223344, the same as the quadlet write.
             const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
             d.WriteBlock(nullptr, kRegister, bytes, 4);
         }},
        {"WriteBlockAsync, bytes as they are",
         [](TestVexaDevice& d) {
             // Static, because the write completes later, during RunFor, after this lambda has
             // returned.
             static const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
             EXPECT_EQ(d.WriteBlockAsync(nullptr, kRegister, bytes, 4, Completed::Record, &seen), 0u);
         }},
    };
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& device = m.StartedDevice();
        c.write(device);
        // Lets the asynchronous writes get their responses before the register is checked.
        m.mClock.RunFor(sim::Bus::kResponseLatency);
        EXPECT_EQ(m.mUnit.Register(kRegister), 0x11223344u) << c.name;
        EXPECT_EQ(device.Outstanding(), 0) << c.name;
    }
    const uint8_t wire[4] = {0x11, 0x22, 0x33, 0x44};
    // Only the asynchronous quadlet cases set asyncWord. Afterwards it holds the word in wire
    // order.
    EXPECT_EQ(asyncWord, WireWord(wire)); // the caller's word is big-endian afterwards

    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    m.mUnit.SetRegister(kRegister, 0xA1B2C3D4);
    // The read swaps back, so the caller sees the register value in host order.
    EXPECT_EQ(device.ReadQuadlet(nullptr, kRegister), 0xA1B2C3D4u);
}

TEST(RegisterIo, AsyncCompletionSeesTheStatusAndReleasesEverything)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    // Queued mode holds responses until DrainAll. The request stays outstanding and the callback
    // has not run until then.
    m.mBus.Responses().SetMode(sim::DeliveryMode::Queued);
    Completed seen;
    uint32_t word = 5;
    ASSERT_EQ(device.WriteQuadletAsync(nullptr, kRegister, &word, Completed::Record, &seen), 0u);
    EXPECT_EQ(device.Outstanding(), 1);
    EXPECT_EQ(seen.calls, 0);
    m.mBus.Responses().DrainAll();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, 0u);
    EXPECT_EQ(device.Outstanding(), 0);
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);
}

// The host takes at most 2048 bytes per asynchronous write: a longer block
// goes as consecutive writes, each at the offset where the one before ended.
TEST(RegisterIo, ABlockLongerThanOneWriteGoesAsConsecutiveWrites)
{
    // Each case gives the sizes of the writes: 2052 bytes become 2048 + 4, and 8192 bytes become
    // four writes of 2048.
    const struct Case {
        uint32_t length;
        std::vector<uint32_t> parts;
    } cases[] = {
        {4, {4}}, {2048, {2048}}, {2052, {2048, 4}}, {8192, {2048, 2048, 2048, 2048}},
    };
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& device = m.StartedDevice();
        std::vector<uint8_t> block(c.length);
        for (uint32_t i = 0; i < c.length; ++i) {
            // The pattern changes between 256-byte spans, for example byte 0 is 0 and byte 256 is
            // 1. Parts written in the wrong place would then show up in the flash compare.
            block[i] = uint8_t(i * 7 + i / 256);
        }
        // The access log is cleared so that only this block's writes are recorded.
        m.mUnit.ClearAccesses();
        EXPECT_EQ(device.WriteBlock(nullptr, protocol::kFlashWindow, block.data(), c.length), core::kResultOk)
            << c.length;
        std::vector<uint32_t> parts;
        uint32_t expectedOffset = protocol::kFlashWindow;
        for (const sim::UnitAccess& access : m.mUnit.Accesses()) {
            EXPECT_EQ(access.mOffset, expectedOffset) << c.length;
            expectedOffset += uint32_t(access.mBytes.size());
            parts.push_back(uint32_t(access.mBytes.size()));
        }
        EXPECT_EQ(parts, c.parts) << c.length;
        const std::vector<uint8_t> flash = m.mUnit.FlashBuffer();
        EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin())) << c.length;
    }
}

TEST(RegisterIo, ABlockStopsAtItsFirstFailedWriteAndSaysSo)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    const std::vector<uint8_t> block(8192, 0x5A);
    m.mUnit.ClearAccesses();
    // The asynchronous write fails, so the first part fails. The block returns kResultFailed, with
    // no access logged and nothing held.
    m.mBusDriver.Faults().Arm(ieee1394::IrbFunction::AsyncWrite);
    EXPECT_EQ(device.WriteBlock(nullptr, protocol::kFlashWindow, block.data(), 8192), core::kResultFailed);
    EXPECT_TRUE(m.mUnit.Accesses().empty()) << "nothing after the failed first part";
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);

    // A write to a gone unit marks it unreachable. After that, even a 4-byte block fails without
    // being sent.
    m.mUnit.SetGone(true);
    device.WriteQuadlet(nullptr, kRegister, 1);
    ASSERT_FALSE(device.IsUnitReachable());
    EXPECT_EQ(device.WriteBlock(nullptr, protocol::kFlashWindow, block.data(), 4), core::kResultFailed);
}

TEST(RegisterIo, AnUnreachableUnitGetsNoRequest)
{
    WinMachine m;
    TestVexaDevice& device = m.Device(); // never started: not reachable
    Completed seen;
    uint32_t word = 0x01020304;
    m.mUnit.SetRegister(kRegister, 7);
    // The read gives 0, not the register's 7, because no request is made.
    EXPECT_EQ(device.ReadQuadlet(nullptr, kRegister), 0u);
    device.WriteQuadlet(nullptr, kRegister, 1);
    EXPECT_EQ(device.WriteQuadletAsync(nullptr, kRegister, &word, Completed::Record, &seen), core::kResultFailed);
    EXPECT_EQ(device.WriteBlockAsync(nullptr, kRegister, reinterpret_cast<uint8_t*>(&word), 4, Completed::Record, &seen),
              core::kResultFailed);
    EXPECT_TRUE(m.mUnit.Accesses().empty());
    EXPECT_EQ(seen.calls, 0);
    // The word is unchanged: nothing was sent, so it was not swapped.
    EXPECT_EQ(word, 0x01020304u);
}

TEST(RegisterIo, TheUnitGoneStatusSwitchesAccessOffUntilTheGenerationIsReadAgain)
{
    struct Case {
        const char* name;
        std::function<void(TestVexaDevice&, sim::VirtualClock&)> request;
    };
    static Completed seen;
    static uint32_t word;
    const Case cases[] = {
        {"read", [](TestVexaDevice& d, sim::VirtualClock&) { EXPECT_EQ(d.ReadQuadlet(nullptr, kRegister), 0u); }},
        {"write", [](TestVexaDevice& d, sim::VirtualClock&) { d.WriteQuadlet(nullptr, kRegister, 1); }},
        {"write with completion",
         [](TestVexaDevice& d, sim::VirtualClock& clock) {
             seen = {};
             EXPECT_EQ(d.WriteQuadletAsync(nullptr, kRegister, &word, Completed::Record, &seen), 0u);
             clock.RunFor(sim::Bus::kResponseLatency);
             EXPECT_EQ(seen.calls, 1);
             // The completion receives the device-gone status.
             EXPECT_EQ(seen.status, uint32_t(ieee1394::STATUS_DEVICE_GONE));
         }},
    };
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& device = m.StartedDevice();
        m.mUnit.SetGone(true);
        c.request(device, m.mClock);
        EXPECT_FALSE(device.IsUnitReachable()) << c.name;

        m.mUnit.ClearAccesses();
        // The unit is back, but access stays off: the read still gives 0 and makes no access.
        m.mUnit.SetGone(false);
        EXPECT_EQ(device.ReadQuadlet(nullptr, kRegister), 0u) << c.name;
        EXPECT_TRUE(m.mUnit.Accesses().empty()) << c.name;
        EXPECT_EQ(device.Outstanding(), 0) << c.name;
    }

    // The generation count alone makes the unit reachable again, even when
    // the node queries after it fail.
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    m.mUnit.SetGone(true);
    device.WriteQuadlet(nullptr, kRegister, 1);
    ASSERT_FALSE(device.IsUnitReachable());
    // The fault fails the node query. The reset changes the bus generation that
    // ExtractNodeAndGenerationIDs reads first.
    m.mBusDriver.Faults().Arm(ieee1394::IrbFunction::GetNodeAddress);
    m.mBus.Reset();
    EXPECT_EQ(device.ExtractNodeAndGenerationIDs(), core::kResultFailed);
    EXPECT_TRUE(device.IsUnitReachable());
    EXPECT_EQ(device.GenerationNumber(), m.mBus.Generation());
}

TEST(RegisterIo, RefusedRequestMemoryReturnsTwoAndLeaksNothing)
{
    // The write takes five allocations: its context, request block, MDL
    // holder, MDL and I/O request. Refusing any one of them fails it.
    for (uint64_t nth = 1; nth <= 5; ++nth) {
        for (bool quadlet : {true, false}) {
            WinMachine m;
            TestVexaDevice& device = m.StartedDevice();
            Completed seen;
            uint32_t word = 0x01020304;
            m.mUnit.ClearAccesses();
            // Refuses only the nth pool allocation. The failure is cleared right after the call,
            // so cleanup and later checks run normally.
            m.mKernel.GetPool().FailNthAllocation(nth);
            const uint32_t result =
                quadlet ? device.WriteQuadletAsync(nullptr, kRegister, &word, Completed::Record, &seen)
                        : device.WriteBlockAsync(nullptr, kRegister, reinterpret_cast<uint8_t*>(&word), 4,
                                                 Completed::Record, &seen);
            m.mKernel.GetPool().ClearFailures();
            EXPECT_EQ(result, core::kResultNoMemory) << nth;
            EXPECT_EQ(word, 0x01020304u) << nth; // not sent, so not swapped
            EXPECT_EQ(seen.calls, 0) << nth;
            EXPECT_EQ(device.Outstanding(), 0) << nth;
            EXPECT_TRUE(m.mUnit.Accesses().empty()) << nth;
            EXPECT_EQ(m.Held(wintest::kTagWdm), 0u) << nth;
            // The MDL and I/O request are also checked under their own pool tags.
            EXPECT_EQ(m.Held(kernel::PoolTagOf("Mdl ")), 0u) << nth;
            EXPECT_EQ(m.Held(kernel::PoolTagOf("Irp ")), 0u) << nth;
        }
    }
}

TEST(RegisterIo, ExtractNodeAndGenerationIDsReadsAndLogsThePosition)
{
    WinMachine m;
    // The two resets move the bus generation on, so the value read can be checked against the
    // bus's current count.
    m.mBus.Reset();
    m.mBus.Reset();
    TestVexaDevice& device = m.Device();
    // Drains earlier log output, so only ExtractNodeAndGenerationIDs' lines are compared.
    m.TakeLog();
    ASSERT_EQ(device.ExtractNodeAndGenerationIDs(), core::kResultOk);
    const uint32_t unitNode = *m.mBus.NodeNumberOf(&m.mUnit);
    const uint32_t hostNode = *m.mBus.HostNodeNumber();
    EXPECT_TRUE(device.IsUnitReachable());
    EXPECT_EQ(device.NodeNumber(), unitNode);
    EXPECT_EQ(device.LocalNodeNumber(), hostNode);
    EXPECT_EQ(device.GenerationNumber(), m.mBus.Generation());
    char expected[256];
    // Each line holds the function name, then the field name, then the value as eight uppercase
    // hex digits.
    std::snprintf(expected, sizeof expected,
                  "ExtractNodeAndGenerationIDs       tarroNodeNum           0x%08X\n"
                  "ExtractNodeAndGenerationIDs       generationNumber       0x%08X\n"
                  "ExtractNodeAndGenerationIDs       localNodeNum           0x%08X\n",
                  unitNode, m.mBus.Generation(), hostNode);
    EXPECT_EQ(m.TakeLog(), expected);
}

TEST(RegisterIo, ExtractNodeAndGenerationIDsKeepsWhatItReadBeforeAFailure)
{
    struct Case {
        ieee1394::IrbFunction failing;
        bool reachable;
        bool generationRead;
    };
    // The generation count is read first. If that read fails, the unit stays unreachable with no
    // generation. If the node-address read fails, the generation already read is kept and the unit
    // is reachable.
    const Case cases[] = {
        {ieee1394::IrbFunction::GetGenerationCount, false, false},
        {ieee1394::IrbFunction::GetNodeAddress, true, true},
    };
    for (const Case& c : cases) {
        WinMachine m;
        m.mBus.Reset();
        TestVexaDevice& device = m.Device();
        m.mBusDriver.Faults().Arm(c.failing);
        EXPECT_EQ(device.ExtractNodeAndGenerationIDs(), core::kResultFailed);
        EXPECT_EQ(device.IsUnitReachable(), c.reachable);
        EXPECT_EQ(device.GenerationNumber() == m.mBus.Generation(), c.generationRead);
    }
}

} // namespace
