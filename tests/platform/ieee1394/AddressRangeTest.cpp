/*
 * Tests a simulated IEEE 1394 bus driver's address ranges. A driver allocates a range with an IRB
 * that names a FIFO of receive buffers, a routine and a context, and gets back the range's
 * address. Each write the bus delivers there takes one buffer from that FIFO and runs the routine
 * with a notification. Receiver plays the driver's side, AllocateIrb builds a valid request, and
 * FreeRange releases one range by its handle. The cases cover delivery, running out of buffers or
 * room, checks on the request, a lost completion that is cancelled, freeing while the routine
 * runs, and read-only ranges.
 */
#include "platform/ieee1394/AddressRangeRecords.h"
#include "platform/kernel/SpinLock.h"
#include "tests/platform/ieee1394/BusMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace ieee1394;
using ieee1394test::BusMachine;

namespace {

// One notification as the routine saw it. The bytes are copied while the buffer is still held,
// together with the IRQL and driver the routine ran under.
struct Heard {
    uint32_t offset;
    uint32_t length;
    std::vector<uint8_t> bytes;
    AddressFifo* fifo;
    void* context;
    kernel::Irql irql;
    kernel::DriverObject* driver;
};

// The driver's side of one range: the FIFO of receive buffers and the
// routine; it gives each buffer back unless told to keep it.
struct Receiver {
    kernel::SLIST_HEADER fifoHead;
    kernel::SpinLock fifoLock;
    std::vector<AddressFifo> elements;
    std::vector<AddressRange> returned = std::vector<AddressRange>(3);
    std::vector<Heard> heard;
    // When false, the routine keeps every buffer, so the FIFO is empty after as many writes as it
    // held buffers.
    bool giveBack = true;
    // Runs inside the routine, before the buffer is given back, so a test can hold the routine
    // open.
    std::function<void()> inRoutine;

    // Each element gets an MDL of `bytes` bytes and is pushed under fifoLock, so Free() starts at
    // count.
    Receiver(BusMachine& m, size_t count, uint32_t bytes) : elements(count)
    {
        kernel::ExInitializeSListHead(&fifoHead);
        for (AddressFifo& element : elements) {
            element.FifoMdl = m.NewMdl(bytes);
            kernel::ExInterlockedPushEntrySList(&fifoHead, &element.FifoList, &fifoLock);
        }
    }
    uint16_t Free() { return kernel::ExQueryDepthSList(&fifoHead); }

    // The notification's Context is the Receiver itself. Data is read at Offset within the MDL's
    // buffer and copied before inRoutine runs or the element returns to the FIFO.
    static void Routine(AddressNotification* n)
    {
        auto* self = static_cast<Receiver*>(n->Context);
        const uint8_t* data = static_cast<uint8_t*>(kernel::MmGetMdlVirtualAddress(n->Mdl)) + n->Offset;
        self->heard.push_back(
            {n->Offset, n->Length, {data, data + n->Length}, n->Fifo, n->Context, kernel::CurrentIrql(), kernel::CurrentDriver()});
        if (self->inRoutine) {
            self->inRoutine();
        }
        if (self->giveBack) {
            kernel::ExInterlockedPushEntrySList(&self->fifoHead, &n->Fifo->FifoList, &self->fifoLock);
        }
    }
};

// Builds a valid request. Irb{} zeroes everything else, including Mdl and RequiredOffset, and the
// AllocationIsChecked cases each spoil one field.
Irb AllocateIrb(Receiver& receiver, uint32_t length)
{
    Irb irb{};
    irb.FunctionNumber = IrbFunction::AllocateAddressRange;
    AllocateAddressRangeRequest& r = irb.u.AllocateAddressRange;
    r.Length = length;
    r.AccessType = kAccessWrite;
    r.NotificationFlags = kNotifyAfterWrite;
    r.Callback = &Receiver::Routine;
    r.Context = &receiver;
    r.FifoListHead = &receiver.fifoHead;
    r.FifoSpinLock = &receiver.fifoLock;
    r.AddressRanges = receiver.returned.data();
    return irb;
}

uint64_t AddressOf(const AddressRange& range)
{
    // The high part goes above the low 32 bits, so High 0x0002 and Low 0x40 give 0x0002'0000'0040.
    return uint64_t(range.AddressOffsetHigh) << 32 | range.AddressOffsetLow;
}

NTSTATUS FreeRange(BusMachine& m, Receiver& receiver, BusHandle handle)
{
    Irb irb{};
    irb.FunctionNumber = IrbFunction::FreeAddressRange;
    // Frees one range, the first element of returned, by its handle.
    irb.u.FreeAddressRange = {1, receiver.returned.data(), handle};
    return m.Send(irb);
}

} // namespace

TEST(BusAddressRange, AUnitsWriteLandsInAReceiveBufferAndTheRoutineRunsAtDispatch)
{
    BusMachine m;
    Receiver receiver(m, 16, 4096);
    Irb irb = AllocateIrb(receiver, 4096);
    auto sent = m.SendWithCompletion(irb);
    ASSERT_EQ(sent->calls, 1);
    ASSERT_EQ(sent->status, kernel::STATUS_SUCCESS);
    BusMachine::FreeSent(*sent);
    const AllocateAddressRangeRequest& r = irb.u.AllocateAddressRange;
    EXPECT_EQ(r.AddressesReturned, 1u);
    EXPECT_NE(r.AddressRangeHandle, 0u);
    EXPECT_EQ(receiver.returned[0].AddressLength, 4096);
    EXPECT_EQ(AddressOf(receiver.returned[0]), sim::HostNode::kRangeBase);

    // The unit sends MIDI records to the address its registers name.
    const uint16_t hostNode = *m.bus.HostNodeNumber();
    // The register's upper 16 bits combine 0xFFC0 with the host's node number, and the lower 16
    // bits hold the range's high offset. The low register holds the low offset.
    m.unit.SetRegister(protocol::kRegMidiAddressHigh, uint32_t(0xFFC0 | hostNode) << 16 | receiver.returned[0].AddressOffsetHigh);
    m.unit.SetRegister(protocol::kRegMidiAddressLow, receiver.returned[0].AddressOffsetLow);
    m.unit.SetRegister(protocol::kRegMidiEnable, 1);
    EXPECT_EQ(m.unit.SendMidi({0x12345678, 0x9ABCDEF0}), sim::BusStatus::Complete);
    ASSERT_EQ(receiver.heard.size(), 1u);
    const Heard& heard = receiver.heard[0];
    EXPECT_EQ(heard.offset, 0u);
    EXPECT_EQ(heard.length, 16u);
    EXPECT_EQ(heard.bytes[0], 0x12); // as it came off the wire
    EXPECT_EQ(heard.irql, kernel::Irql::Dispatch);
    EXPECT_EQ(heard.driver, m.upperDriver);
    // All 16 buffers are back because the routine returned the one it was given.
    EXPECT_EQ(receiver.Free(), 16);

    const uint8_t tail[4] = {1, 2, 3, 4};
    // A write to the last 4 bytes of the 4096-byte range, at offset 4092, still fits and arrives
    // at that offset.
    EXPECT_EQ(m.bus.WriteToHost(AddressOf(receiver.returned[0]) + 4092, tail, 4), sim::BusStatus::Complete);
    EXPECT_EQ(receiver.heard[1].offset, 4092u);
    EXPECT_EQ(receiver.heard[1].bytes, std::vector<uint8_t>(tail, tail + 4));
}

TEST(BusAddressRange, WritesFindAnAddressErrorWhenNoBufferIsLeftOrTheyDoNotFit)
{
    BusMachine m;
    Receiver receiver(m, 16, 256);
    // Buffers are kept, so 16 writes use up all 16. The 17th finds none: it fails with an address
    // error, WritesWithoutBuffer counts it once, and the routine does not run.
    receiver.giveBack = false;
    Irb irb = AllocateIrb(receiver, 256);
    ASSERT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    const uint64_t base = AddressOf(receiver.returned[0]);
    const uint8_t record[4] = {9, 9, 9, 9};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.bus.WriteToHost(base, record, 4), sim::BusStatus::Complete);
    }
    EXPECT_EQ(m.bus.WriteToHost(base, record, 4), sim::BusStatus::AddressError);
    EXPECT_EQ(m.busDriver.Ranges().WritesWithoutBuffer(), 1u);
    EXPECT_EQ(receiver.heard.size(), 16u);

    // A buffer smaller than the range: the bytes would run past it.
    BusMachine small;
    // The range is 256 bytes but the only buffer is 16. A 32-byte write fits the range but not the
    // buffer, so it is refused, the buffer stays in the FIFO, and nothing is heard.
    Receiver tiny(small, 1, 16);
    Irb tinyIrb = AllocateIrb(tiny, 256);
    ASSERT_EQ(small.Send(tinyIrb), kernel::STATUS_SUCCESS);
    const uint8_t block[32] = {};
    EXPECT_EQ(small.bus.WriteToHost(AddressOf(tiny.returned[0]), block, 32), sim::BusStatus::AddressError);
    EXPECT_EQ(tiny.Free(), 1);
    EXPECT_TRUE(tiny.heard.empty());
}

TEST(BusAddressRange, AllocationIsChecked)
{
    struct Case {
        const char* name;
        std::function<void(AllocateAddressRangeRequest&, BusMachine&)> spoil;
        kernel::NTSTATUS status;
    };
    const Case cases[] = {
        {"an MDL", [](AllocateAddressRangeRequest& r, BusMachine& m) { r.Mdl = m.NewMdl(8); }, kernel::STATUS_INVALID_PARAMETER},
        {"no FIFO", [](AllocateAddressRangeRequest& r, BusMachine&) { r.FifoListHead = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"no FIFO lock", [](AllocateAddressRangeRequest& r, BusMachine&) { r.FifoSpinLock = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"no array", [](AllocateAddressRangeRequest& r, BusMachine&) { r.AddressRanges = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"no length", [](AllocateAddressRangeRequest& r, BusMachine&) { r.Length = 0; }, kernel::STATUS_INVALID_PARAMETER},
        {"too long", [](AllocateAddressRangeRequest& r, BusMachine&) { r.Length = 0x10000; }, kernel::STATUS_INVALID_PARAMETER},
        {"no routine", [](AllocateAddressRangeRequest& r, BusMachine&) { r.Callback = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"place taken",
         [](AllocateAddressRangeRequest& r, BusMachine& m) {
             m.busDriver.Host().OpenRange(0x0002'0000'0000, 16, nullptr);
             // Asks for exactly 0x0002'0000'0000, where 16 bytes are already open.
             r.RequiredOffset = {{0}, 0x0002, 0};
         },
         kernel::STATUS_INSUFFICIENT_RESOURCES},
        {"fault armed", [](AllocateAddressRangeRequest&, BusMachine& m) { m.busDriver.Faults().Arm(IrbFunction::AllocateAddressRange); },
         STATUS_BUS_REQUEST_FAILED},
    };
    // Each case gets a fresh machine, so the range opened in "place taken" and the armed fault do
    // not carry over. No failure may leave a range behind.
    for (const Case& c : cases) {
        BusMachine m;
        Receiver receiver(m, 1, 64);
        Irb irb = AllocateIrb(receiver, 64);
        c.spoil(irb.u.AllocateAddressRange, m);
        EXPECT_EQ(m.Send(irb), c.status) << c.name;
        EXPECT_EQ(m.busDriver.Ranges().Count(), 0u) << c.name;
    }
    BusMachine m;
    Receiver receiver(m, 1, 64);
    Irb irb = AllocateIrb(receiver, 64);
    // Nothing is open on this machine, so the required offset 0x0002'0000'0040 is granted exactly.
    irb.u.AllocateAddressRange.RequiredOffset = {{0}, 0x0002, 0x40};
    EXPECT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    EXPECT_EQ(AddressOf(receiver.returned[0]), 0x0002'0000'0040u);
}

TEST(BusAddressRange, AnAllocationTheBusNeverCompletesCanBeCancelled)
{
    BusMachine m;
    Receiver receiver(m, 1, 64);
    // In Lose mode the bus keeps the request without completing it. After 20 s of simulated time
    // there is still no completion and no address, and cancelling the IRP completes it once with
    // STATUS_CANCELLED.
    m.busDriver.Faults().Arm(IrbFunction::AllocateAddressRange, sim::FaultMode::Lose);
    Irb irb = AllocateIrb(receiver, 64);
    auto sent = m.SendWithCompletion(irb);
    EXPECT_EQ(sent->returned, kernel::STATUS_PENDING);
    m.clock.RunFor(sim::CyclesFromMilliseconds(20000));
    EXPECT_EQ(sent->calls, 0);
    EXPECT_EQ(irb.u.AllocateAddressRange.AddressesReturned, 0u);
    kernel::IoCancelIrp(sent->irp);
    EXPECT_EQ(sent->calls, 1);
    EXPECT_EQ(sent->status, kernel::STATUS_CANCELLED);
    BusMachine::FreeSent(*sent);
}

TEST(BusAddressRange, AFreedRangeTakesNoMoreWritesAndFreeingWaitsForARunningRoutine)
{
    BusMachine m;
    Receiver receiver(m, 16, 64);
    // The unit's write runs on its own thread and waits inside the routine until freeing is set,
    // then yields 1000 times before setting routineEnded. Because FreeRange is called while the
    // routine runs, routineEnded being true on its return shows that freeing waited.
    std::atomic<bool> inRoutine{false}, freeing{false}, routineEnded{false};
    receiver.inRoutine = [&] {
        inRoutine = true;
        while (!freeing) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        routineEnded = true;
    };
    Irb irb = AllocateIrb(receiver, 64);
    ASSERT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    const uint64_t base = AddressOf(receiver.returned[0]);
    std::thread unit([&] {
        const uint8_t record[8] = {};
        m.bus.WriteToHost(base, record, 8);
    });
    while (!inRoutine) {
        std::this_thread::yield();
    }
    freeing = true;
    EXPECT_EQ(FreeRange(m, receiver, irb.u.AllocateAddressRange.AddressRangeHandle), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(routineEnded);
    unit.join();
    // Cleared after the join so any later routine call skips the wait.
    receiver.inRoutine = nullptr;
    const uint8_t record[8] = {};
    EXPECT_EQ(m.bus.WriteToHost(base, record, 8), sim::BusStatus::AddressError);
    EXPECT_EQ(receiver.heard.size(), 1u);
    // A second free of the same handle is refused with STATUS_INVALID_PARAMETER.
    EXPECT_EQ(FreeRange(m, receiver, irb.u.AllocateAddressRange.AddressRangeHandle), kernel::STATUS_INVALID_PARAMETER);
}

TEST(BusAddressRange, ARangeWithoutWriteAccessRefusesWrites)
{
    BusMachine m;
    Receiver receiver(m, 4, 64);
    Irb irb = AllocateIrb(receiver, 64);
    // The range is read-only, so a write is refused and all 4 buffers remain in the FIFO.
    irb.u.AllocateAddressRange.AccessType = kAccessRead;
    ASSERT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    const uint8_t record[4] = {};
    EXPECT_EQ(m.bus.WriteToHost(AddressOf(receiver.returned[0]), record, 4), sim::BusStatus::AddressError);
    EXPECT_EQ(receiver.Free(), 4);
}
