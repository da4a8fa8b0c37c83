/*
 * Tests the bus driver's queries that touch no unit register: the node addresses of host and unit,
 * the generation count, the cycle time, the speed to a unit and the host's own information. Each
 * query is a request block sent with BusMachine::Send and read back from that block. The results
 * are compared with the simulated bus and clock, including after resets, scripted node-number
 * moves and a unit that left.
 */
#include "sim/CycleTime.h"
#include "tests/platform/ieee1394/BusMachine.h"

#include <gtest/gtest.h>

using namespace ieee1394;
using ieee1394test::BusMachine;
using ieee1394test::Request;

namespace {

// Flag kNodeAddressOfHost asks for the host's address, and 0 for the unit the request was sent to.
// The upper ten bits of NodeId must all be ones and the node number is the low six, so NodeId
// 0xFFC1 gives node 1.
uint16_t NodeNumber(BusMachine& m, uint32_t flags)
{
    Irb irb = Request(IrbFunction::GetNodeAddress);
    irb.u.GetNodeAddress.Flags = flags;
    EXPECT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    EXPECT_EQ(irb.u.GetNodeAddress.Address.NodeId & 0xFFC0, 0xFFC0);
    return irb.u.GetNodeAddress.Address.NodeId & 0x3F;
}

uint32_t Generation(BusMachine& m)
{
    Irb irb = Request(IrbFunction::GetGenerationCount);
    EXPECT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
    return irb.u.GetGenerationCount.GenerationCount;
}

} // namespace

TEST(BusQuery, NodeNumbersOfHostAndUnitAndTheGeneration)
{
    BusMachine m;
    // A fresh machine puts the host at node 0 and the unit at node 1. Reset({7, 3}) moves the host
    // to 7 and the unit to 3 and changes the generation, and the queries must follow both.
    EXPECT_EQ(NodeNumber(m, kNodeAddressOfHost), 0);
    EXPECT_EQ(NodeNumber(m, 0), 1);
    EXPECT_EQ(Generation(m), m.bus.Generation());
    m.bus.Reset({7, 3});
    EXPECT_EQ(NodeNumber(m, kNodeAddressOfHost), 7);
    EXPECT_EQ(NodeNumber(m, 0), 3);
    EXPECT_EQ(Generation(m), m.bus.Generation());
}

TEST(BusQuery, ANodeNumberThatMovesFromReadToReadComesWithAReset)
{
    BusMachine m;
    // The unit's next three node-number reads return 4, 5, 5. Going from 1 to 4 and then from 4 to
    // 5 are two moves, each with its own reset, so the generation rises by 2 before two reads
    // agree.
    m.bus.ScriptNodeNumberReads(&m.unit, {4, 5, 5});
    const uint32_t before = Generation(m);
    // The start reads until two reads in a row agree.
    std::vector<uint16_t> reads;
    uint16_t last = NodeNumber(m, 0);
    reads.push_back(last);
    for (int i = 0; i < 6; ++i) {
        const uint16_t now = NodeNumber(m, 0);
        reads.push_back(now);
        if (now == last) {
            break;
        }
        last = now;
    }
    EXPECT_EQ(reads, (std::vector<uint16_t>{4, 5, 5}));
    EXPECT_EQ(Generation(m), before + 2);
    // A register access with the generation read before the moves is stale.
    Irb write = m.Transaction(IrbFunction::AsyncWrite, protocol::kRegRateClock, m.NewMdl(4), 4);
    // Stamped with the generation from before the moves, the write is refused; restamped with the
    // current one, it goes through.
    write.u.AsyncWrite.Generation = before;
    EXPECT_EQ(m.Send(write), STATUS_STALE_GENERATION);
    write.u.AsyncWrite.Generation = Generation(m);
    EXPECT_EQ(m.Send(write), kernel::STATUS_SUCCESS);
}

TEST(BusQuery, ThePlaceOfAUnitThatLeftIsGone)
{
    BusMachine m;
    // Once the unit is detached only its address is lost: the host stays at node 0, and a speed
    // query to the unit fails the same way.
    m.bus.Detach(&m.unit);
    Irb irb = Request(IrbFunction::GetNodeAddress);
    EXPECT_EQ(m.Send(irb), STATUS_DEVICE_GONE);
    EXPECT_EQ(NodeNumber(m, kNodeAddressOfHost), 0);
    kernel::DeviceObject* destinations[] = {m.unitDevice};
    Irb speed = Request(IrbFunction::GetSpeedBetweenDevices);
    speed.u.GetSpeedBetweenDevices = {kSpeedFromHost, 1, destinations, 0};
    EXPECT_EQ(m.Send(speed), STATUS_DEVICE_GONE);
}

TEST(BusQuery, CycleTimeComesFromTheVirtualClock)
{
    BusMachine m;
    // The steps add up, so the clock stands at 5, 8005 and then 1024005 cycles when queried, and
    // each answer must equal CycleTimeAt for that moment.
    for (sim::Cycles step : {sim::Cycles(5), sim::Cycles(8000), sim::Cycles(127 * 8000)}) {
        m.clock.RunFor(step);
        Irb irb = Request(IrbFunction::IsochQueryCycleTime);
        EXPECT_EQ(m.Send(irb), kernel::STATUS_SUCCESS);
        EXPECT_EQ(irb.u.IsochQueryCycleTime.CycleTime, sim::CycleTimeAt(m.clock.Now())) << step;
    }
}

TEST(BusQuery, SpeedToTheUnitAndTheHostsOwnInformation)
{
    BusMachine m;
    kernel::DeviceObject* destinations[] = {m.unitDevice};
    Irb speed = Request(IrbFunction::GetSpeedBetweenDevices);
    // The query runs from the host to one destination, the unit device. Sent to the functional
    // device it is refused, since the bus driver did not make that device for a unit.
    speed.u.GetSpeedBetweenDevices = {kSpeedFromHost, 1, destinations, 0};
    EXPECT_EQ(m.Send(speed), kernel::STATUS_SUCCESS);
    EXPECT_EQ(speed.u.GetSpeedBetweenDevices.Speed, kSpeed400);
    destinations[0] = m.functionalDevice; // not a unit's device
    EXPECT_EQ(m.Send(speed), kernel::STATUS_INVALID_PARAMETER);

    HostCapabilities capabilities{};
    Irb host = Request(IrbFunction::GetLocalHostInfo);
    host.u.GetLocalHostInfo = {kHostInfoCapabilities, &capabilities};
    EXPECT_EQ(m.Send(host), kernel::STATUS_SUCCESS);
    EXPECT_EQ(capabilities.MaxAsyncWriteRequest, kMaxAsyncBytes);
    uint64_t guid = 0;
    host.u.GetLocalHostInfo = {kHostInfoUniqueId, &guid};
    EXPECT_EQ(m.Send(host), kernel::STATUS_SUCCESS);
    EXPECT_EQ(guid, m.busDriver.Host().Guid());
    // An info level the driver does not know is reported as not supported.
    host.u.GetLocalHostInfo = {9, &guid};
    EXPECT_EQ(m.Send(host), kernel::STATUS_NOT_SUPPORTED);
}
