/*
 * Tests the bus driver's isochronous requests against the simulated bus: bandwidth and channel
 * allocation, resource checks, attaching and detaching descriptor lists, and listening, talking
 * and stopping on a resource. A List builds descriptors over buffers from the machine and logs
 * every routine the bus driver runs for it. TalkerNode ports added to the bus send packets for
 * listening tests or record them for talking ones. The order is: allocate a resource, attach a
 * list, start with Listen or Talk at a cycle time, then advance the clock, which moves one packet
 * per cycle. A list ended by detach or free gets STATUS_CANCELLED once.
 */
#include "sim/CycleTime.h"
#include "tests/platform/ieee1394/BusMachine.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace ieee1394;
using ieee1394test::BusMachine;
using ieee1394test::Request;
using simtest::TalkerNode;

namespace {

// One routine call: the descriptor it came from, the clock cycle, the descriptor's status, and the
// level and driver current at the time.
struct RoutineCall {
    size_t index;
    sim::Cycles cycle;
    kernel::NTSTATUS status;
    kernel::Irql irql;
    kernel::DriverObject* driver;
};

// The descriptors of one list over buffers of their own, with a log of the
// routines that ran.
struct List {
    BusMachine* machine = nullptr;
    std::vector<IsochDescriptor> descriptors;
    std::vector<RoutineCall> calls;
    std::function<void(size_t)> onRoutine;

    // Each descriptor gets its own MDL of length bytes, with Length and MaxBytesPerFrame set to
    // length and Tag 1. Only the last descriptor gets a routine unless SetRoutine adds more.
    List(BusMachine& m, size_t count, uint32_t length) : machine(&m), descriptors(count)
    {
        for (IsochDescriptor& d : descriptors) {
            d = IsochDescriptor{};
            d.Mdl = m.NewMdl(length);
            d.Length = length;
            d.MaxBytesPerFrame = length;
            d.Tag = 1;
        }
        SetRoutine(count - 1);
    }
    void SetRoutine(size_t index)
    {
        // Context2 points into descriptors and Routine recovers the index by pointer difference,
        // so the vector must not be reallocated once routines are set.
        descriptors[index].Callback = &List::Routine;
        descriptors[index].Context1 = this;
        descriptors[index].Context2 = &descriptors[index];
    }
    uint8_t* Data(size_t index) { return machine->DataOf(descriptors[index].Mdl); }
    // Copies four bytes in host order, so Word(i, 0) reads the first quadlet as the bus driver
    // stored it in memory.
    uint32_t Word(size_t index, size_t byte)
    {
        uint32_t word;
        std::memcpy(&word, Data(index) + byte, 4);
        return word;
    }
    static void Routine(void* context1, void* context2)
    {
        auto* self = static_cast<List*>(context1);
        auto* descriptor = static_cast<IsochDescriptor*>(context2);
        // For example, a descriptor at descriptors.data() + 3 gives index 3.
        const size_t index = size_t(descriptor - self->descriptors.data());
        self->calls.push_back(
            {index, self->machine->clock.Now(), descriptor->Status, kernel::CurrentIrql(), kernel::CurrentDriver()});
        // The log entry is pushed before onRoutine runs, so a hook that blocks has already been
        // counted.
        if (self->onRoutine) {
            self->onRoutine(index);
        }
    }
};

// Sent as a driver sends from a completion: an I/O request of its own with a
// completion routine, not waited for.
NTSTATUS SendAtDispatch(BusMachine& m, Irb& irb)
{
    // Meant for requests made inside a routine, which may not wait. The request must complete
    // within the call, so calls is checked to be 1 before the status is taken.
    auto sent = m.SendWithCompletion(irb);
    EXPECT_EQ(sent->calls, 1);
    const NTSTATUS status = sent->status;
    BusMachine::FreeSent(*sent);
    return status;
}

// The tests pass 0x61 for a listening resource and 0x62 for a talking one; buffers caps how many
// descriptors can be attached.
BusHandle AllocateResource(BusMachine& m, uint32_t flags, uint32_t channel, uint32_t maxBytes, uint32_t buffers = 824)
{
    Irb irb = Request(IrbFunction::IsochAllocateResources);
    irb.u.IsochAllocateResources = {kSpeed400, flags, channel, maxBytes, buffers, maxBytes, 0, 0};
    EXPECT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    return irb.u.IsochAllocateResources.ResourceHandle;
}

NTSTATUS Buffers(BusMachine& m, IrbFunction function, BusHandle resource, List& list, bool atDispatch = false)
{
    Irb irb = Request(function);
    // Attach and detach share the IsochAttachBuffers layout: resource, descriptor count and the
    // first descriptor.
    irb.u.IsochAttachBuffers = {resource, uint32_t(list.descriptors.size()), list.descriptors.data()};
    return atDispatch ? SendAtDispatch(m, irb) : m.Send(irb);
}

NTSTATUS Control(BusMachine& m, IrbFunction function, BusHandle resource, uint32_t startCycleTime)
{
    Irb irb = Request(function);
    // Listen, Talk and Stop all use the IsochListen layout of a resource and a start cycle time.
    irb.u.IsochListen = {resource, startCycleTime};
    return m.Send(irb);
}

} // namespace

TEST(IsochRequest, BandwidthAndChannelsComeFromTheBusUntilTheyRunOut)
{
    BusMachine m;
    struct Step {
        IrbFunction function;
        uint32_t value;
        uint32_t speed;
        kernel::NTSTATUS status;
    };
    // Two bandwidth blocks at kSpeed400 fit, then a third of 1220 bytes at kSpeed100 no longer
    // does. Speed 3 and a size over kMaxIsochBytes are invalid. kAnyChannel gets channel 0,
    // channel 5 is given once, and 64 is out of range. Freeing 5 works once, and handle 999 was
    // never given out.
    const Step steps[] = {
        {IrbFunction::IsochAllocateBandwidth, 1220, kSpeed400, kernel::STATUS_SUCCESS},
        {IrbFunction::IsochAllocateBandwidth, 1088, kSpeed400, kernel::STATUS_SUCCESS},
        {IrbFunction::IsochAllocateBandwidth, 1220, kSpeed100, kernel::STATUS_INSUFFICIENT_RESOURCES},
        {IrbFunction::IsochAllocateBandwidth, 1220, 3, kernel::STATUS_INVALID_PARAMETER},
        {IrbFunction::IsochAllocateBandwidth, kMaxIsochBytes + 1, kSpeed400, kernel::STATUS_INVALID_PARAMETER},
        {IrbFunction::IsochAllocateChannel, kAnyChannel, 0, kernel::STATUS_SUCCESS},
        {IrbFunction::IsochAllocateChannel, 5, 0, kernel::STATUS_SUCCESS},
        {IrbFunction::IsochAllocateChannel, 5, 0, kernel::STATUS_INSUFFICIENT_RESOURCES},
        {IrbFunction::IsochAllocateChannel, 64, 0, kernel::STATUS_INVALID_PARAMETER},
        {IrbFunction::IsochFreeChannel, 5, 0, kernel::STATUS_SUCCESS},
        {IrbFunction::IsochFreeChannel, 5, 0, kernel::STATUS_INVALID_PARAMETER},
        {IrbFunction::IsochFreeBandwidth, 999, 0, kernel::STATUS_INVALID_PARAMETER},
    };
    std::vector<BusHandle> bandwidth;
    std::vector<uint32_t> channels;
    for (const Step& step : steps) {
        Irb irb = Request(step.function);
        if (step.function == IrbFunction::IsochAllocateBandwidth) {
            irb.u.IsochAllocateBandwidth = {step.value, step.speed, 0};
        } else if (step.function == IrbFunction::IsochAllocateChannel) {
            irb.u.IsochAllocateChannel.RequestedChannel = step.value;
        } else if (step.function == IrbFunction::IsochFreeChannel) {
            irb.u.IsochFreeChannel.Channel = step.value;
        } else {
            irb.u.IsochFreeBandwidth.BandwidthHandle = step.value;
        }
        EXPECT_EQ(m.Send(irb), step.status) << int(step.function) << " " << step.value;
        // Handles are kept so the first block can be freed at the end, which must raise the
        // available bandwidth.
        if (step.status == kernel::STATUS_SUCCESS && step.function == IrbFunction::IsochAllocateBandwidth) {
            EXPECT_NE(irb.u.IsochAllocateBandwidth.BandwidthHandle, 0u);
            bandwidth.push_back(irb.u.IsochAllocateBandwidth.BandwidthHandle);
        }
        if (step.status == kernel::STATUS_SUCCESS && step.function == IrbFunction::IsochAllocateChannel) {
            channels.push_back(irb.u.IsochAllocateChannel.Channel);
        }
    }
    EXPECT_EQ(channels, (std::vector<uint32_t>{0, 5}));
    const uint32_t left = m.bus.IsochResources().AvailableBandwidth();
    Irb free = Request(IrbFunction::IsochFreeBandwidth);
    free.u.IsochFreeBandwidth.BandwidthHandle = bandwidth[0];
    EXPECT_EQ(m.Send(free), kernel::STATUS_SUCCESS);
    EXPECT_GT(m.bus.IsochResources().AvailableBandwidth(), left);
}

TEST(IsochRequest, ResourcesAreCheckedWhenAllocated)
{
    struct Case {
        uint32_t speed, flags, channel, maxBytes, strip;
        kernel::NTSTATUS status;
    };
    // Only the first two cases succeed, so exactly 2 resources remain; refused allocations must
    // leave nothing behind.
    const Case cases[] = {
        {.speed = kSpeed400, .flags = 0x61, .channel = 3, .maxBytes = 1220, .strip = 0,
         .status = kernel::STATUS_SUCCESS},
        {.speed = kSpeed400, .flags = 0x62, .channel = 3, .maxBytes = 1088, .strip = 0,
         .status = kernel::STATUS_SUCCESS},
        {.speed = kSpeed400, .flags = 0x63, .channel = 3, .maxBytes = 1088, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER}, // listen and talk
        {.speed = kSpeed400, .flags = 0x60, .channel = 3, .maxBytes = 1088, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER}, // neither
        {.speed = kSpeed400, .flags = 0x61, .channel = 64, .maxBytes = 1220, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER},
        {.speed = kSpeed400, .flags = 0x61, .channel = 3, .maxBytes = 0, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER},
        {.speed = kSpeed400, .flags = 0x61, .channel = 3, .maxBytes = 4096, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER},
        {.speed = kSpeed400, .flags = 0x61, .channel = 3, .maxBytes = 1220, .strip = 1,
         .status = kernel::STATUS_INVALID_PARAMETER},
        {.speed = 5, .flags = 0x61, .channel = 3, .maxBytes = 1220, .strip = 0,
         .status = kernel::STATUS_INVALID_PARAMETER},
    };
    BusMachine m;
    for (const Case& c : cases) {
        Irb irb = Request(IrbFunction::IsochAllocateResources);
        irb.u.IsochAllocateResources = {c.speed, c.flags, c.channel, c.maxBytes, 824, c.maxBytes, c.strip, 0};
        EXPECT_EQ(m.Send(irb), c.status) << c.flags << " " << c.channel << " " << c.maxBytes;
    }
    EXPECT_EQ(m.busDriver.Isoch().ResourceCount(), 2u);
    Irb free = Request(IrbFunction::IsochFreeResources);
    // Handle 777 was never given out.
    free.u.IsochFreeResources.ResourceHandle = 777;
    EXPECT_EQ(m.Send(free), kernel::STATUS_INVALID_PARAMETER);
}

TEST(IsochRequest, ListenWritesEachPacketIntoItsDescriptorInTheCycleItArrives)
{
    BusMachine m;
    // A talker on channel 5; the 24 it is given shows up in the upper half of each packet's second
    // quadlet.
    TalkerNode unit(5, 24);
    m.bus.Isoch().AddPort(&unit);
    const BusHandle resource = AllocateResource(m, 0x61, 5, 1220);
    List list(m, 4, 1220);
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    // The clock reaches cycle 8090. Listening starts at second 1, cycle 100, which is clock cycle
    // 8100 at 8000 cycles per second, and 20 more cycles carry it past 8103, filling all four
    // descriptors.
    m.clock.RunFor(8000 + 90);
    const uint32_t start = sim::PackCycleTime(1, 100, 0);
    ASSERT_EQ(Control(m, IrbFunction::IsochListen, resource, start), kernel::STATUS_SUCCESS);
    m.clock.RunFor(20);
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t cycle = 100 + uint32_t(i);
        // Descriptor i holds the packet of cycle 100 + i. The low 13 bits of its first quadlet are
        // the cycle, and byte 8 is the talker's count, for example uint8_t(8099) for cycle 100.
        EXPECT_EQ(list.Word(i, 0) & 0x1FFF, cycle) << i;
        EXPECT_EQ(list.Word(i, 4) >> 16, 24u) << i;
        EXPECT_EQ(list.Data(i)[8], uint8_t(8000 + cycle - 1)) << i; // the talker's count of its packets
    }
    // Only the last descriptor has a routine, and it runs at clock cycle 8103, when the fourth
    // packet lands.
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].index, 3u);
    EXPECT_EQ(list.calls[0].cycle, 8000u + 103);
    EXPECT_EQ(list.calls[0].status, kernel::STATUS_SUCCESS);
    EXPECT_EQ(list.calls[0].irql, kernel::Irql::Dispatch);
    EXPECT_EQ(list.calls[0].driver, m.upperDriver);
    m.bus.Isoch().RemovePort(&unit);
}

TEST(IsochRequest, TalkReadsEachDescriptorInTheCycleItGoesOut)
{
    BusMachine m;
    // The port records each packet it hears in mHeard.
    TalkerNode unit(0, 0);
    m.bus.Isoch().AddPort(&unit);
    const BusHandle resource = AllocateResource(m, 0x62, 6, 1088);
    List list(m, 3, 1088);
    // The buffers hold 1088 bytes of 0x10, 0x11 and 0x12, but each descriptor sends only its
    // 8-byte Length.
    for (size_t i = 0; i < 3; ++i) {
        std::memset(list.Data(i), 0x10 + int(i), 1088);
        list.descriptors[i].Length = 8;
    }
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Control(m, IrbFunction::IsochTalk, resource, m.bus.CycleTime()), kernel::STATUS_SUCCESS);
    // One cycle in, descriptor 2 has not gone out yet, so its new 40-byte length and its new bytes
    // are what it sends.
    m.clock.RunFor(1);
    // Not yet sent: what the driver writes now still goes out.
    list.descriptors[2].Length = 40;
    std::memset(list.Data(2), 0x7E, 40);
    m.clock.RunFor(5);
    ASSERT_EQ(unit.mHeard.size(), 3u);
    EXPECT_EQ(unit.mHeard[0].bytes, std::vector<uint8_t>(8, 0x10));
    EXPECT_EQ(unit.mHeard[1].bytes, std::vector<uint8_t>(8, 0x11));
    EXPECT_EQ(unit.mHeard[2].bytes, std::vector<uint8_t>(40, 0x7E));
    // Channel 6 comes from the resource and tag 1 from List. Only the last descriptor's routine
    // runs.
    EXPECT_EQ(unit.mHeard[2].channel, 6);
    EXPECT_EQ(unit.mHeard[2].tag, 1);
    EXPECT_EQ(list.calls.size(), 1u);
    m.bus.Isoch().RemovePort(&unit);
}

TEST(IsochRequest, AttachIsCheckedDescriptorByDescriptor)
{
    struct Case {
        const char* name;
        std::function<void(List&, BusHandle&)> spoil;
        kernel::NTSTATUS status;
    };
    const Case cases[] = {
        {"no MDL", [](List& l, BusHandle&) { l.descriptors[1].Mdl = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"no length", [](List& l, BusHandle&) { l.descriptors[1].Length = 0; }, kernel::STATUS_INVALID_PARAMETER},
        {"longer than its buffer", [](List& l, BusHandle&) { l.descriptors[1].Length = 2000; }, kernel::STATUS_INVALID_PARAMETER},
        {"above the packet size", [](List& l, BusHandle&) { l.descriptors[0].Length = 1089; }, kernel::STATUS_INVALID_PARAMETER},
        {"unknown resource", [](List&, BusHandle& r) { r += 100; }, kernel::STATUS_INVALID_PARAMETER},
        {"no descriptors", [](List& l, BusHandle&) { l.descriptors.clear(); }, kernel::STATUS_INVALID_PARAMETER},
        {"more than the resource's buffers", [](List& l, BusHandle&) { l.descriptors.resize(9, l.descriptors[0]); },
         kernel::STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        BusMachine m;
        // The resource takes 1088-byte packets and up to 8 descriptors. Descriptor 0's 1200-byte
        // buffer fits a Length of 1089 but the packet size does not, a Length of 2000 exceeds
        // descriptor 1's 1088-byte buffer, and 9 descriptors exceed the 8 the resource allows.
        BusHandle resource = AllocateResource(m, 0x62, 6, 1088, 8);
        List list(m, 4, 1088);
        list.descriptors[0].Mdl = m.NewMdl(1200); // room beyond the packet size
        c.spoil(list, resource);
        EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), c.status) << c.name;
    }
    BusMachine m;
    const BusHandle resource = AllocateResource(m, 0x62, 6, 1088, 8);
    List list(m, 4, 1088);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_INVALID_PARAMETER) << "twice";
}

TEST(IsochRequest, DetachEndsAListThatHasNotEndedOnceWithCancelled)
{
    BusMachine m;
    TalkerNode unit(0, 0);
    m.bus.Isoch().AddPort(&unit);
    const BusHandle resource = AllocateResource(m, 0x62, 6, 1088);
    List list(m, 8, 64);
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    // Talking from cycle 0, three cycles send descriptors 0 to 2. Detach then ends the list
    // through its last routine, index 7, with STATUS_CANCELLED, and nothing more goes out.
    ASSERT_EQ(Control(m, IrbFunction::IsochTalk, resource, 0), kernel::STATUS_SUCCESS);
    m.clock.RunFor(3);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochDetachBuffers, resource, list), kernel::STATUS_SUCCESS);
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].index, 7u);
    EXPECT_EQ(list.calls[0].status, kernel::STATUS_CANCELLED);
    EXPECT_EQ(list.calls[0].irql, kernel::Irql::Dispatch);
    m.clock.RunFor(10);
    EXPECT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(unit.mHeard.size(), 3u);
    // The detached list no longer belongs to the resource, so a second detach is refused.
    EXPECT_EQ(Buffers(m, IrbFunction::IsochDetachBuffers, resource, list), kernel::STATUS_INVALID_PARAMETER);
    m.bus.Isoch().RemovePort(&unit);
}

TEST(IsochRequest, AnEndedListStaysAttachedUntilDetachedAndEndsNoMore)
{
    BusMachine m;
    const BusHandle resource = AllocateResource(m, 0x62, 6, 1088);
    List list(m, 2, 64);
    list.SetRoutine(0); // a routine the driver left in a middle descriptor runs too
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Control(m, IrbFunction::IsochTalk, resource, 0), kernel::STATUS_SUCCESS);
    // Both descriptors go out and their routines run in order, 0 then 1. The ended list is still
    // attached, so attaching it is refused until a detach, which runs no further routine.
    m.clock.RunFor(5);
    ASSERT_EQ(list.calls.size(), 2u);
    EXPECT_EQ(list.calls[0].index, 0u);
    EXPECT_EQ(list.calls[1].index, 1u);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochDetachBuffers, resource, list), kernel::STATUS_SUCCESS);
    EXPECT_EQ(list.calls.size(), 2u);
    EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
}

TEST(IsochRequest, TwoListsResubmittedFromTheirRoutinesReceiveEveryPacket)
{
    BusMachine m;
    TalkerNode unit(9, 16);
    m.bus.Isoch().AddPort(&unit);
    const BusHandle resource = AllocateResource(m, 0x61, 9, 1220);
    // Each list's last routine reads byte 8, the talker's count, from all six descriptors, then
    // detaches and re-attaches its own list from inside the routine with SendAtDispatch, while the
    // other list takes the packets.
    List a(m, 6, 64), b(m, 6, 64);
    std::vector<uint8_t> counts;
    for (List* list : {&a, &b}) {
        list->onRoutine = [&, list](size_t) {
            for (size_t i = 0; i < list->descriptors.size(); ++i) {
                counts.push_back(list->Data(i)[8]);
            }
            EXPECT_EQ(Buffers(m, IrbFunction::IsochDetachBuffers, resource, *list, true), kernel::STATUS_SUCCESS);
            EXPECT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, *list, true), kernel::STATUS_SUCCESS);
        };
    }
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, a), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, b), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Control(m, IrbFunction::IsochListen, resource, 0), kernel::STATUS_SUCCESS);
    m.clock.RunFor(120);
    // 120 cycles at one packet each fill 20 lists of 6. Consecutive counts differing by 1 modulo
    // 256 shows no packet was dropped or repeated across the swaps.
    ASSERT_EQ(counts.size(), 120u);
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_EQ(uint8_t(counts[i] - counts[i - 1]), 1) << i;
    }
    Irb free = Request(IrbFunction::IsochFreeResources);
    free.u.IsochFreeResources.ResourceHandle = resource;
    // The hooks are cleared first: freeing ends the attached list with a cancel, and its routine
    // must not re-attach to a resource that is being freed.
    a.onRoutine = b.onRoutine = nullptr;
    EXPECT_EQ(m.Send(free), kernel::STATUS_SUCCESS);
    m.bus.Isoch().RemovePort(&unit);
}

TEST(IsochRequest, ListenStartsAtItsCycleAndStopEndsTheTraffic)
{
    BusMachine m;
    TalkerNode unit(2, 8);
    m.bus.Isoch().AddPort(&unit);
    const BusHandle resource = AllocateResource(m, 0x61, 2, 1220);
    List list(m, 4, 64);
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    // Listening starts at cycle 50, so by cycle 51 the first two descriptors hold cycles 50 and
    // 51. With seconds 0, the whole first quadlet equals the cycle.
    ASSERT_EQ(Control(m, IrbFunction::IsochListen, resource, sim::PackCycleTime(0, 50, 0)), kernel::STATUS_SUCCESS);
    m.clock.RunFor(51);
    EXPECT_EQ(list.Word(0, 0), 50u);
    EXPECT_EQ(list.Word(1, 0), 51u);
    // After Stop, descriptor 2 stays zero, as its buffer was made, and the routine on descriptor 3
    // never runs.
    ASSERT_EQ(Control(m, IrbFunction::IsochStop, resource, 0), kernel::STATUS_SUCCESS);
    m.clock.RunFor(10);
    EXPECT_EQ(list.Word(2, 0), 0u);
    EXPECT_TRUE(list.calls.empty());
    EXPECT_EQ(Control(m, IrbFunction::IsochTalk, resource, 0), kernel::STATUS_INVALID_PARAMETER); // a listening resource
    // Freed with the list attached: the list ends, cancelled, once.
    Irb free = Request(IrbFunction::IsochFreeResources);
    free.u.IsochFreeResources.ResourceHandle = resource;
    EXPECT_EQ(m.Send(free), kernel::STATUS_SUCCESS);
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].status, kernel::STATUS_CANCELLED);
    m.bus.Isoch().RemovePort(&unit);
}

TEST(IsochRequest, DetachWaitsForARoutineOfTheListRunningOnAnotherThread)
{
    BusMachine m;
    const BusHandle resource = AllocateResource(m, 0x62, 6, 1088);
    List list(m, 6, 64);
    // Routines now run on descriptors 0 and 5. The hook holds only descriptor 0's routine, inside
    // the clock's thread, until the test has begun detaching, then yields a while before marking
    // its end.
    list.SetRoutine(0);
    std::atomic<bool> inRoutine{false}, detaching{false}, routineEnded{false};
    list.onRoutine = [&](size_t index) {
        if (index != 0) {
            return;
        }
        inRoutine = true;
        while (!detaching) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        routineEnded = true;
    };
    ASSERT_EQ(Buffers(m, IrbFunction::IsochAttachBuffers, resource, list), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Control(m, IrbFunction::IsochTalk, resource, 0), kernel::STATUS_SUCCESS);
    // The clock advances on its own thread, so descriptor 0's routine runs there while the main
    // thread detaches.
    std::thread bus([&] { m.clock.RunFor(10); });
    while (!inRoutine) {
        std::this_thread::yield();
    }
    detaching = true;
    // Detach must wait for the running routine, so routineEnded is already set when it returns.
    // The log then holds that routine and the cancel from detach, and the clock's remaining cycles
    // add nothing.
    EXPECT_EQ(Buffers(m, IrbFunction::IsochDetachBuffers, resource, list), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(routineEnded);
    const size_t calls = list.calls.size();
    bus.join();
    EXPECT_EQ(list.calls.size(), calls);
    ASSERT_EQ(calls, 2u);
    EXPECT_EQ(list.calls[1].status, kernel::STATUS_CANCELLED);
}
