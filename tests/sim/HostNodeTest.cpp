/*
 * Checks how HostNode hands out address ranges, placing each after the last from kRangeBase unless
 * an offset is asked for. It passes unit writes that fit wholly inside a range to that range's
 * handler with the offset relative to the range, answers no reads, waits for a running handler
 * when a range closes, and reports every bus reset to its observer.
 */
#include "sim/HostNode.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Landed {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

// The returned handler copies each write's bytes into landed and answers Complete; it keeps a
// reference, so landed must outlive the range.
sim::HostNode::WriteHandler Recorder(std::vector<Landed>& landed)
{
    return [&landed](uint64_t offset, const uint8_t* data, size_t length) {
        landed.push_back(Landed{offset, {data, data + length}});
        return sim::BusStatus::Complete;
    };
}

} // namespace

TEST(HostNode, RangesArePlacedPageByPageFromTheBaseOrWhereAsked)
{
    sim::HostNode host(1);
    std::vector<Landed> landed;
    const auto midi = host.OpenRange(std::nullopt, 4096, Recorder(landed));
    const auto status = host.OpenRange(std::nullopt, 256, Recorder(landed));
    ASSERT_TRUE(midi && status);
    EXPECT_EQ(host.RangeOffset(*midi), sim::HostNode::kRangeBase);
    // The 4096-byte range fills the first page, so the 256-byte one starts right after it.
    EXPECT_EQ(host.RangeOffset(*status), sim::HostNode::kRangeBase + 4096);
    // kRangeBase + 100 falls inside the first range, so the request overlaps and is refused.
    EXPECT_FALSE(host.OpenRange(sim::HostNode::kRangeBase + 100, 8, Recorder(landed)).has_value()); // taken
    // Eight bytes from four before kAddressSpace would run past its end.
    EXPECT_FALSE(host.OpenRange(sim::HostNode::kAddressSpace - 4, 8, Recorder(landed)).has_value());
    EXPECT_FALSE(host.OpenRange(std::nullopt, 0, Recorder(landed)).has_value());
    // An asked-for offset below kRangeBase is accepted when nothing is there.
    EXPECT_EQ(host.OpenRange(0x40, 8, Recorder(landed)).has_value(), true);
}

TEST(HostNode, UnitWritesLandInTheirRangeAndNothingElseIsAnswered)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    sim::HostNode host(1);
    simtest::MemoryNode unit(2);
    bus.Attach(&unit);
    bus.Attach(&host);
    std::vector<Landed> landed;
    const auto range = host.OpenRange(std::nullopt, 256, Recorder(landed));
    const uint64_t base = *host.RangeOffset(*range);
    const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        uint64_t offset;
        size_t length;
        sim::BusStatus status;
    };
    const Row rows[] = {
        {base, 8, sim::BusStatus::Complete},
        {base + 248, 8, sim::BusStatus::Complete},
        {base + 252, 8, sim::BusStatus::AddressError}, // runs past the end
        {base + 256, 4, sim::BusStatus::AddressError},
        {base - 4, 8, sim::BusStatus::AddressError},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bus.WriteToHost(row.offset, record, row.length), row.status) << row.offset - base;
    }
    ASSERT_EQ(landed.size(), 2u);
    // The handler gets 248, the offset inside the range, not base + 248.
    EXPECT_EQ(landed[1].offset, 248u);
    EXPECT_EQ(landed[1].bytes, std::vector<uint8_t>(record, record + 8));
    uint8_t back[4];
    // Even inside an open range a read is refused.
    EXPECT_EQ(bus.Read(*bus.HostNodeNumber(), base, back, 4), sim::BusStatus::AddressError);

    host.CloseRange(*range);
    EXPECT_EQ(bus.WriteToHost(base, record, 8), sim::BusStatus::AddressError);
    EXPECT_EQ(landed.size(), 2u);
    host.CloseRange(*range); // twice: nothing
}

TEST(HostNode, ClosingARangeWaitsForAWriteStillInItsHandler)
{
    sim::HostNode host(1);
    std::atomic<bool> inHandler{false}, closing{false}, handlerDone{false};
    const auto range = host.OpenRange(std::nullopt, 16, [&](uint64_t, const uint8_t*, size_t) {
        inHandler = true;
        while (!closing) {
            std::this_thread::yield();
        }
        // The extra yields give CloseRange time to return early if it did not wait, in which case
        // the check below would see handlerDone still false.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        handlerDone = true;
        return sim::BusStatus::Complete;
    });
    const uint64_t base = *host.RangeOffset(*range);
    std::thread unit([&] {
        const uint8_t byte = 0;
        host.Write(base, &byte, 1);
    });
    while (!inHandler) {
        std::this_thread::yield();
    }
    closing = true;
    host.CloseRange(*range);
    EXPECT_TRUE(handlerDone);
    unit.join();
}

TEST(HostNode, TheResetObserverHearsEveryReset)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    sim::HostNode host(1);
    simtest::MemoryNode unit(2);
    std::vector<std::pair<uint32_t, uint16_t>> heard;
    host.SetResetObserver([&](uint32_t generation, uint16_t number) { heard.emplace_back(generation, number); });
    bus.Attach(&host);
    bus.Attach(&unit);
    bus.Reset({4, 2});
    host.SetResetObserver(nullptr);
    bus.Reset();
    // Attaching the host gives generation 1 with host number 0, attaching the unit generation 2,
    // and Reset({4, 2}) generation 3 with the host, attached first, numbered 4; the last Reset
    // comes after the observer is cleared and is not heard.
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint16_t>>{{1, 0}, {2, 0}, {3, 4}}));
}
