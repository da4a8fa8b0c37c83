// Host address ranges: allocation through the 1394 stand-in with its poll,
// every failure releasing what it made, release, and the writes the unit
// sends into them, bounded before they reach the core.
#include "tests/windows/support/WinMachine.h"

#include "busdriver/windows/HostAddressRange.h"
#include "platform/ieee1394/AddressRangeRecords.h"
#include "platform/kernel/Irql.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using windows::HostAddressRange;
using wintest::TestVexaDevice;
using wintest::WinMachine;

// A thousand polls therefore take 160000 cycles, which the lost-allocation test checks exactly.
constexpr sim::Cycles kPollCycles = 160; // 20 ms

// The allocation's core result and the high and low halves of the bus address it returned.
struct Allocated {
    uint32_t result;
    uint32_t hi;
    uint32_t lo;
};

Allocated AllocateMidi(TestVexaDevice& device)
{
    // Starts both halves at all ones, so a failed allocation that zeroes them can be told apart
    // from one that never writes them.
    Allocated a{0, 0xFFFFFFFF, 0xFFFFFFFF};
    // Uses the MIDI slot with flag 0 and the device's own MIDI receive buffer, 4096 bytes long.
    a.result = device.AllocateFWMemorySpace(device.MidiRangeSlot(), 0, device.MidiReceiveBuffer(), 4096, a.hi, a.lo);
    return a;
}

Allocated AllocateStatus(TestVexaDevice& device)
{
    Allocated a{0, 0xFFFFFFFF, 0xFFFFFFFF};
    // Uses the status slot with the device's async status buffer, 256 bytes long.
    a.result = device.AllocateFWMemorySpace(device.StatusRangeSlot(), 0, device.AsyncStatusBuffer(), 256, a.hi, a.lo);
    return a;
}

// The core's range handle is the HostAddressRange itself, so a cast reaches its FIFO list.
HostAddressRange* RangeIn(core::AddressRange slot) { return static_cast<HostAddressRange*>(slot); }

// The number of receive buffers free on the range's list. After every finished write it should be
// back at kReceiveBuffers.
uint16_t BuffersOnList(HostAddressRange* range) { return kernel::ExQueryDepthSList(&range->mFifoList); }

// A MIDI record as the unit writes it: the event word big-endian, then a
// time stamp.
void PutRecord(std::vector<uint8_t>& bytes, uint32_t event, uint32_t stamp)
{
    // Example: event 0x19904060 goes out as 19 90 40 60, and stamp 0x11111111 follows low byte
    // first.
    const uint8_t record[8] = {uint8_t(event >> 24), uint8_t(event >> 16), uint8_t(event >> 8), uint8_t(event),
                               uint8_t(stamp), uint8_t(stamp >> 8), uint8_t(stamp >> 16), uint8_t(stamp >> 24)};
    bytes.insert(bytes.end(), record, record + 8);
}

// A node's write into the range over the bus.
sim::BusStatus WriteOverBus(WinMachine& m, const Allocated& a, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    // Stays NoNode if no response arrives within the latency run below.
    sim::BusStatus status = sim::BusStatus::NoNode;
    // The offset is added to lo in 32 bits before hi is shifted above it.
    const uint64_t address = uint64_t(a.hi) << 32 | (a.lo + offset);
    m.mBus.SubmitWrite(*m.mBus.HostNodeNumber(), address, bytes.data(), bytes.size(),
                       [&status](sim::BusStatus s) { status = s; });
    // The writer hears back one response later.
    m.mClock.RunFor(sim::Bus::kResponseLatency);
    return status;
}

ieee1394::AddressFifo* TakeBuffer(HostAddressRange* range)
{
    // Takes a free buffer element under the range's own lock, as the bus does for each incoming
    // write. Returns null when none are free.
    return reinterpret_cast<ieee1394::AddressFifo*>(
        kernel::ExInterlockedPopEntrySList(&range->mFifoList, &range->mFifoLock));
}

// The bus driver's notification of a write into `fifo`, at dispatch level.
void NotifyWrite(HostAddressRange* range, ieee1394::AddressFifo* fifo, uint32_t offset, uint32_t length)
{
    ieee1394::AddressNotification notification{};
    notification.Mdl = fifo->FifoMdl;
    notification.Offset = offset;
    notification.Length = length;
    notification.NotificationKind = ieee1394::kNotifyAfterWrite;
    notification.Context = range;
    notification.Fifo = fifo;
    // Notification runs at dispatch level only for this scope and returns to the caller's level
    // afterwards.
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    HostAddressRange::Notification(&notification);
}

// What the bus driver does with a write, but with whatever offset and length
// the test names.
void Notify(HostAddressRange* range, uint32_t offset, uint32_t length)
{
    // Skips the bus, so the offset and length can be ones a real write would never carry.
    ieee1394::AddressFifo* fifo = TakeBuffer(range);
    ASSERT_NE(fifo, nullptr);
    NotifyWrite(range, fifo, offset, length);
}

// A write the bus lands in a buffer of the range: `bytes` at its start.
void LandWrite(HostAddressRange* range, const std::vector<uint8_t>& bytes)
{
    // Takes a buffer first, as the bus would, so concurrent callers each fill a buffer of their
    // own.
    ieee1394::AddressFifo* fifo = TakeBuffer(range);
    ASSERT_NE(fifo, nullptr);
    // Maps the element's MDL to get a system address, then copies the bytes to the start of that
    // buffer.
    auto* buffer = static_cast<uint8_t*>(kernel::MmGetSystemAddressForMdlSafe(fifo->FifoMdl, kernel::NormalPagePriority));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, bytes.data(), bytes.size());
    NotifyWrite(range, fifo, 0, uint32_t(bytes.size()));
}

TEST(HostAddressRange, AllocatesLogsAndCarriesMidiToTheCore)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    const Allocated a = AllocateMidi(device);
    ASSERT_EQ(a.result, core::kResultOk);
    // Exactly one range is registered with the bus driver after the allocation.
    EXPECT_EQ(m.mBusDriver.Ranges().Count(), 1u);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "AllocateFWMemorySpace   addressHi              0x%08X\n"
                  "AllocateFWMemorySpace   addressLo              0x%08X\n",
                  a.hi, a.lo);
    // The allocation logs both halves of the returned address in this exact layout.
    EXPECT_EQ(m.TakeLog(), expected);

    std::vector<uint8_t> bytes;
    PutRecord(bytes, 0x19904060, 0x11111111);
    PutRecord(bytes, 0x18803C00, 0x22222222);
    EXPECT_EQ(WriteOverBus(m, a, 0, bytes), sim::BusStatus::Complete);
    // The core receives one hand-on of 16 bytes for the two records.
    EXPECT_EQ(device.MidiReceived(), std::vector<uint32_t>{16});
    // The event words reach the core in their original order and value, after the byte swap.
    EXPECT_EQ(device.Delivered(), (std::vector<core::MIDIEvent>{0x19904060, 0x18803C00}));
    EXPECT_EQ(BuffersOnList(RangeIn(device.MidiRangeSlot())), HostAddressRange::kReceiveBuffers);
}

// The host's clients notify their own consumers from the event they are
// given, which a spin lock held around it would forbid: the range's write
// lock covers the copy, not the hand-on. Two writes on the bus keep their
// order.
TEST(HostAddressRange, MidiReachesTheHostAfterTheWriteLockIsReleased)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    const Allocated a = AllocateMidi(device);
    ASSERT_EQ(a.result, core::kResultOk);
    std::vector<uint8_t> first, second;
    PutRecord(first, 0x09903C40, 1);
    PutRecord(first, 0x09903C00, 2);
    PutRecord(second, 0x4BB00740, 3);
    EXPECT_EQ(WriteOverBus(m, a, 0, first), sim::BusStatus::Complete);
    EXPECT_EQ(WriteOverBus(m, a, 0, second), sim::BusStatus::Complete);
    EXPECT_EQ(device.Delivered(), (std::vector<core::MIDIEvent>{0x09903C40, 0x09903C00, 0x4BB00740}));
    // No delivery happens while a spin lock is held.
    EXPECT_EQ(device.DeliveredUnderSpinLock(), 0u);
}

TEST(HostAddressRange, CarriesStatusWithoutSwapping)
{
    // Built with an expansion-unit identity instead of the default machine.
    WinMachine m(sim::ExpansionUnitIdentity(0x0001F20000000077ull));
    TestVexaDevice& device = m.StartedDevice();
    const Allocated a = AllocateStatus(device);
    ASSERT_EQ(a.result, core::kResultOk);
    // Eight bytes that must reach the status buffer in bus order, unswapped.
    const std::vector<uint8_t> bytes = {0x00, 0x03, 0xAB, 0xCD, 0x00, 0x04, 0x12, 0x34};
    EXPECT_EQ(WriteOverBus(m, a, 0, bytes), sim::BusStatus::Complete);
    EXPECT_EQ(device.StatusReceived(), std::vector<uint32_t>{8});
    EXPECT_EQ(std::memcmp(device.AsyncStatusBuffer(), bytes.data(), bytes.size()), 0);
    // The core's status words are checked in two places to show the bytes were read as written.
    EXPECT_EQ(device.UnitStatusWords()[1] >> 16, 0xABCDu);
    EXPECT_EQ(device.UnitStatusWords()[2] & 0xFFFF, 0x1234u);
}

TEST(HostAddressRange, MidiWritesOfZeroTwelveAndSixteenBytes)
{
    struct Case {
        uint32_t length;
        std::vector<uint32_t> reachedCore;
        size_t events;
    };
    // Zero bytes still reach the core, twelve are not whole 8-byte records and are dropped, and
    // sixteen carry two events.
    const Case cases[] = {
        {0, {0}, 0},   // reaches the core with nothing to swap
        {12, {}, 0},   // not whole records: dropped
        {16, {16}, 2},
    };
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& device = m.StartedDevice();
        ASSERT_EQ(AllocateMidi(device).result, core::kResultOk);
        HostAddressRange* range = RangeIn(device.MidiRangeSlot());
        // Fills the buffer so that an untouched buffer can be seen afterwards.
        std::memset(device.MidiReceiveBuffer(), 0x5A, 16);
        Notify(range, 0, c.length);
        EXPECT_EQ(device.MidiReceived(), c.reachedCore) << c.length;
        EXPECT_EQ(device.Delivered().size(), c.events) << c.length;
        // A write counts as dropped only when nothing reached the core.
        EXPECT_EQ(device.DroppedRangeWrites(), c.reachedCore.empty() ? 1u : 0u) << c.length;
        if (c.length == 0) {
            EXPECT_EQ(device.MidiReceiveBuffer()[0], 0x5A); // nothing swapped
        }
        // Whatever happened, the buffer taken by Notify has gone back on the list.
        EXPECT_EQ(BuffersOnList(range), HostAddressRange::kReceiveBuffers) << c.length;
    }
}

TEST(HostAddressRange, WritesOutsideTheBuffersAreDroppedAndTheBufferGoesBack)
{
    struct Case {
        const char* name;
        bool midi;
        uint32_t offset;
        uint32_t length;
    };
    // Each case breaks a bound. 4088 + 16 = 4104 passes the 4096-byte MIDI buffer, and 8 +
    // 0xFFFFFFF8 wraps to 0 in 32 bits. For status, 252 + 8 = 260 and a length of 260 both pass
    // the 256-byte buffer.
    const Case cases[] = {
        {"MIDI past the buffer's end", true, 4088, 16},
        {"MIDI offset beyond the buffer", true, 8192, 8},
        {"MIDI longer than the core's buffer", true, 0, 4104},
        {"MIDI length that wraps", true, 8, 0xFFFFFFF8},
        {"status past the buffer's end", false, 252, 8},
        {"status longer than the core's buffer", false, 0, 260},
    };
    for (const Case& c : cases) {
        WinMachine m(sim::ExpansionUnitIdentity(0x0001F20000000077ull));
        TestVexaDevice& device = m.StartedDevice();
        ASSERT_EQ((c.midi ? AllocateMidi(device) : AllocateStatus(device)).result, core::kResultOk);
        HostAddressRange* range = RangeIn(c.midi ? device.MidiRangeSlot() : device.StatusRangeSlot());
        // The bounds must be checked before any copy, since neither the MIDI nor the status
        // hand-on may happen.
        Notify(range, c.offset, c.length);
        EXPECT_TRUE(device.MidiReceived().empty()) << c.name;
        EXPECT_TRUE(device.StatusReceived().empty()) << c.name;
        EXPECT_EQ(device.DroppedRangeWrites(), 1u) << c.name;
        EXPECT_EQ(BuffersOnList(range), HostAddressRange::kReceiveBuffers) << c.name;
    }
}

TEST(HostAddressRange, SixteenIgnoredWritesLeaveEveryBufferAvailable)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    const Allocated a = AllocateMidi(device);
    ASSERT_EQ(a.result, core::kResultOk);
    // Twelve bytes is not a whole number of 8-byte records, so each write is dropped.
    const std::vector<uint8_t> partial(12, 0x90);
    // Twice as many writes as buffers, so later writes can only land if each dropped write gave
    // its buffer back.
    for (uint32_t i = 0; i < 2 * HostAddressRange::kReceiveBuffers; ++i) {
        EXPECT_EQ(WriteOverBus(m, a, 0, partial), sim::BusStatus::Complete) << i;
    }
    EXPECT_EQ(device.DroppedRangeWrites(), 2 * HostAddressRange::kReceiveBuffers);
    EXPECT_EQ(BuffersOnList(RangeIn(device.MidiRangeSlot())), HostAddressRange::kReceiveBuffers);
    // Every write found a free buffer.
    EXPECT_EQ(m.mBusDriver.Ranges().WritesWithoutBuffer(), 0u);
}

TEST(HostAddressRange, AnAllocationThatNeverCompletesGivesUpAfterExactlyAThousandPolls)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    // Lose makes the allocation request never complete, so the range's poll is what ends the wait.
    m.mBusDriver.Faults().Arm(ieee1394::IrbFunction::AllocateAddressRange, sim::FaultMode::Lose);
    const sim::Cycles before = m.mClock.Now();
    const Allocated a = AllocateMidi(device);
    EXPECT_EQ(a.result, core::kResultFailed);
    // 1000 polls × 160 cycles.
    EXPECT_EQ(m.mClock.Now() - before, 1000 * kPollCycles);
    EXPECT_EQ(a.hi, 0u);
    EXPECT_EQ(a.lo, 0u);
    EXPECT_EQ(device.MidiRangeSlot(), nullptr);
    // Nothing is left allocated under the driver's tag or the request tag after giving up.
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);
    EXPECT_EQ(m.Held(kernel::PoolTagOf("Irp ")), 0u);
}

TEST(HostAddressRange, EveryFailedAllocationReleasesWhatItMade)
{
    struct Case {
        const char* name;
        std::function<void(WinMachine&)> arrange;
        std::function<Allocated(TestVexaDevice&)> allocate;
    };
    // A nonzero flag, a buffer that belongs to no slot, a refusal from the bus, and then one case
    // for each pool allocation the range makes.
    std::vector<Case> cases = {
        {"a flag", [](WinMachine&) {},
         [](TestVexaDevice& d) {
             Allocated a{};
             a.result = d.AllocateFWMemorySpace(d.MidiRangeSlot(), 1, d.MidiReceiveBuffer(), 4096, a.hi, a.lo);
             return a;
         }},
        {"a buffer that is no purpose's", [](WinMachine&) {},
         [](TestVexaDevice& d) {
             // Static so it outlives the lambda. It is deliberately not the device's MIDI buffer.
             static uint8_t other[4096];
             Allocated a{};
             a.result = d.AllocateFWMemorySpace(d.MidiRangeSlot(), 0, other, 4096, a.hi, a.lo);
             return a;
         }},
        {"the bus refuses", [](WinMachine& m) { m.mBusDriver.Faults().Arm(ieee1394::IrbFunction::AllocateAddressRange); },
         AllocateMidi},
    };
    // Each allocation the range takes: the range, 16 x (element, buffer,
    // MDL), the returned-range array, the request block and the request.
    for (uint64_t nth = 1; nth <= 1 + 16 * 3 + 3; ++nth) {
        // There are 1 + 16 × 3 + 3 = 52 allocations in all, and each case refuses one of them in
        // turn.
        cases.push_back({"memory refused", [nth](WinMachine& m) { m.mKernel.GetPool().FailNthAllocation(nth); }, AllocateMidi});
    }
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& device = m.StartedDevice();
        c.arrange(m);
        const Allocated a = c.allocate(device);
        // Cleared right after the call, so the checks and the machine's teardown can allocate
        // normally.
        m.mKernel.GetPool().ClearFailures();
        EXPECT_EQ(a.result, core::kResultFailed) << c.name;
        EXPECT_EQ(a.hi, 0u) << c.name;
        EXPECT_EQ(a.lo, 0u) << c.name;
        EXPECT_EQ(device.MidiRangeSlot(), nullptr) << c.name;
        EXPECT_EQ(m.mBusDriver.Ranges().Count(), 0u) << c.name;
        // All three tags must be back to zero, whichever allocation was refused.
        for (kernel::PoolTag tag : {kernel::PoolTagOf("Wdm "), kernel::PoolTagOf("Mdl "), kernel::PoolTagOf("Irp ")}) {
            EXPECT_EQ(m.Held(tag), 0u) << c.name << " " << kernel::PoolTagName(tag);
        }
    }
}

TEST(HostAddressRange, ReleaseGivesEverythingBackAndAnEmptySlotIsLeftAlone)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    // Freeing an empty slot does nothing and leaves it null.
    core::AddressRange empty = nullptr;
    device.FreeFWMemorySpace(empty);
    EXPECT_EQ(empty, nullptr);

    const Allocated a = AllocateMidi(device);
    ASSERT_EQ(a.result, core::kResultOk);
    // Freeing empties the slot and releases everything held under the driver and MDL tags.
    device.FreeFWMemorySpace(device.MidiRangeSlot());
    EXPECT_EQ(device.MidiRangeSlot(), nullptr);
    EXPECT_EQ(m.mBusDriver.Ranges().Count(), 0u);
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);
    EXPECT_EQ(m.Held(kernel::PoolTagOf("Mdl ")), 0u);
    // Nothing lands once the range is gone.
    std::vector<uint8_t> bytes;
    PutRecord(bytes, 0x19904060, 0);
    // A write to the released address does not complete, and nothing reaches the core.
    EXPECT_NE(WriteOverBus(m, a, 0, bytes), sim::BusStatus::Complete);
    EXPECT_TRUE(device.MidiReceived().empty());
}

// Two processors landing writes in one range at once share the device's one
// receive buffer: each write is copied, swapped and handed on whole.
TEST(HostAddressRange, WritesFromTwoProcessorsNeverMixInTheReceiveBuffer)
{
    WinMachine m;
    TestVexaDevice& device = m.StartedDevice();
    ASSERT_EQ(AllocateMidi(device).result, core::kResultOk);
    HostAddressRange* range = RangeIn(device.MidiRangeSlot());
    constexpr uint32_t kWrites = 2000;
    // 64 records × 8 bytes = 512 bytes per write.
    constexpr uint32_t kRecords = 64; // 512 bytes a write: a long copy and swap
    // Every record of a write carries the same event, unique to the write.
    auto writer = [range](uint32_t cable) {
        for (uint32_t i = 0; i < kWrites; ++i) {
            std::vector<uint8_t> bytes;
            // Example: cable 1 and i = 130 give 0x19900201, because 130 & 0x7F = 2 sits in byte 1
            // and 130 >> 7 = 1 in byte 0. The value is unique per cable and i, since i stays below
            // 2^14.
            const uint32_t event = cable << 28 | 0x09900000u | (i & 0x7F) << 8 | (i >> 7 & 0x7F);
            for (uint32_t r = 0; r < kRecords; ++r) {
                PutRecord(bytes, event, r);
            }
            LandWrite(range, bytes);
        }
    };
    // Each thread lands its own writes in buffers it took itself, so the two writes contend only
    // for the device's single receive buffer.
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();

    // A write that finds the MIDI-in ring full while the other processor
    // drains is dropped whole, never waited for.
    const std::vector<core::MIDIEvent>& delivered = device.Delivered();
    // Each record was either delivered or counted as dropped on MIDI input.
    ASSERT_EQ(delivered.size() + device.MidiInDropped(), 2u * kWrites * kRecords);
    // Whole writes are dropped, never parts of one, so delivered events come in blocks of 64.
    ASSERT_EQ(delivered.size() % kRecords, 0u);
    for (size_t at = 0; at < delivered.size(); at += kRecords) {
        for (uint32_t r = 1; r < kRecords; ++r) {
            // All 64 records of a block carry the same event, which would not hold if two writes
            // had been interleaved.
            ASSERT_EQ(delivered[at + r], delivered[at]) << "write starting at event " << at << " was mixed";
        }
    }
    EXPECT_EQ(device.DroppedRangeWrites(), 0u);
    EXPECT_EQ(BuffersOnList(range), HostAddressRange::kReceiveBuffers);
}

} // namespace
