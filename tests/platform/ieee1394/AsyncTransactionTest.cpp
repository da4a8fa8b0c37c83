/*
 * Tests asynchronous read and write requests sent through BusMachine to the simulated unit's
 * registers. It covers the byte order between buffer and register, the refusals that leave the
 * register untouched, the size limit, and how the bus driver completes a request under each
 * response delivery mode of the bus. Synchronous checks go through Send, which waits. Completion
 * checks go through SendWithCompletion, whose Sent record shows how often the routine ran, at what
 * level and with what status. Each request carries the bus generation read when it was built, so a
 * reset in between makes it stale.
 */
#include "tests/platform/ieee1394/BusMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace ieee1394;
using ieee1394test::BusMachine;
using kernel::NTSTATUS;

namespace {

// The register every single-quadlet test here writes and reads.
constexpr uint32_t kRateClock = protocol::kRegRateClock;

} // namespace

TEST(AsyncTransaction, QuadletsTravelAsTheyLieInTheBufferBothWays)
{
    BusMachine m;
    kernel::Mdl* mdl = m.NewMdl(4);
    // Buffer bytes 00 00 82 01 land as register 0x00008201, so the first byte in the buffer is the
    // register's most significant.
    const uint8_t wire[4] = {0x00, 0x00, 0x82, 0x01};
    std::memcpy(m.DataOf(mdl), wire, 4);
    Irb write = m.Transaction(IrbFunction::AsyncWrite, kRateClock, mdl, 4);
    EXPECT_EQ(m.Send(write), kernel::STATUS_SUCCESS);
    EXPECT_EQ(m.unit.Register(kRateClock), 0x8201u); // most significant byte first

    // Reading applies the same order the other way: register 0x11223344 arrives as bytes 11 22 33
    // 44, so the buffer stays in wire order whatever the host's byte order.
    m.unit.SetRegister(kRateClock, 0x11223344);
    Irb read = m.Transaction(IrbFunction::AsyncRead, kRateClock, mdl, 4);
    EXPECT_EQ(m.Send(read), kernel::STATUS_SUCCESS);
    const uint8_t expected[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(m.DataOf(mdl), expected, 4), 0);
}

TEST(AsyncTransaction, RefusedRequestsDoNotReachTheUnit)
{
    // Each case spoils one thing about an otherwise valid 4-byte write, either on the machine or
    // in the request, and names the status the send must get.
    struct Case {
        const char* name;
        std::function<void(BusMachine&, Irb&)> arrange;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"stale generation", [](BusMachine& m, Irb&) { m.bus.Reset(); }, STATUS_STALE_GENERATION},
        {"unit left the bus",
         [](BusMachine& m, Irb& irb) {
             // The request is restamped with the current generation, so the refusal it gets is for
             // the missing node rather than a stale generation.
             m.bus.Detach(&m.unit);
             irb.u.AsyncWrite.Generation = m.bus.Generation();
         },
         STATUS_DEVICE_GONE},
        {"unit gone silent", [](BusMachine& m, Irb&) { m.unit.SetGone(true); }, STATUS_DEVICE_GONE},
        {"no MDL", [](BusMachine&, Irb& irb) { irb.u.AsyncWrite.Mdl = nullptr; }, kernel::STATUS_INVALID_PARAMETER},
        {"no bytes", [](BusMachine&, Irb& irb) { irb.u.AsyncWrite.NumberOfBytes = 0; }, kernel::STATUS_INVALID_PARAMETER},
        {"more than the MDL", [](BusMachine&, Irb& irb) { irb.u.AsyncWrite.NumberOfBytes = 8; }, kernel::STATUS_INVALID_PARAMETER},
        {"no register there", [](BusMachine&, Irb& irb) { irb.u.AsyncWrite.DestinationAddress.OffsetHigh = 0x1234; },
         STATUS_BUS_REQUEST_FAILED},
        {"fault armed", [](BusMachine& m, Irb&) { m.busDriver.Faults().Arm(IrbFunction::AsyncWrite); }, STATUS_BUS_REQUEST_FAILED},
    };
    // A fresh machine per case keeps one case's reset, detach or armed fault from reaching the
    // next.
    for (const Case& c : cases) {
        BusMachine m;
        kernel::Mdl* mdl = m.NewMdl(4);
        // With 0x5A in every byte, register value 0x5A5A5A5A marks a write that got through, which
        // no refused case may show.
        std::memset(m.DataOf(mdl), 0x5A, 4);
        Irb write = m.Transaction(IrbFunction::AsyncWrite, kRateClock, mdl, 4);
        c.arrange(m, write);
        EXPECT_EQ(m.Send(write), c.status) << c.name;
        EXPECT_NE(m.unit.Register(kRateClock), 0x5A5A5A5Au) << c.name;
    }
}

TEST(AsyncTransaction, ALargeBlockIsRefusedAndTheLimitGoesThrough)
{
    BusMachine m;
    // The block is four bytes over kMaxAsyncBytes and is refused; the same request cut to 64
    // bytes, inside both the limit and the MDL, then succeeds at the window.
    kernel::Mdl* mdl = m.NewMdl(kMaxAsyncBytes + 4);
    Irb write = m.Transaction(IrbFunction::AsyncWrite, protocol::kMidiOutWindow, mdl, kMaxAsyncBytes + 4);
    EXPECT_EQ(m.Send(write), kernel::STATUS_INVALID_PARAMETER);
    write.u.AsyncWrite.NumberOfBytes = 64;
    EXPECT_EQ(m.Send(write), kernel::STATUS_SUCCESS);
}

TEST(AsyncTransaction, AnInlineResponseEndsTheRequestWithinTheCall)
{
    BusMachine m;
    // Not the bus's own way (it answers on the clock): this is the case of
    // an answer inside the call.
    m.bus.Responses().SetMode(sim::DeliveryMode::Inline);
    Irb write = m.Transaction(IrbFunction::AsyncWrite, kRateClock, m.NewMdl(4), 4);
    // In inline mode the routine has already run when IoCallDriver returns, so returned is the
    // final status, calls is 1 and PendingReturned stays clear.
    auto sent = m.SendWithCompletion(write);
    EXPECT_EQ(sent->returned, kernel::STATUS_SUCCESS);
    EXPECT_EQ(sent->calls, 1);
    EXPECT_FALSE(sent->pendingReturned);
    EXPECT_EQ(sent->irql, kernel::Irql::Passive); // the caller's own level
    BusMachine::FreeSent(*sent);
}

TEST(AsyncTransaction, AQueuedResponseCompletesOnceAtDispatchWhenDrained)
{
    BusMachine m;
    // Queued mode holds each response until DrainAll, so the request pends. The write has already
    // reached the register, but its completion runs only when the response is drained: once, at
    // Dispatch, with PendingReturned set because STATUS_PENDING was returned.
    m.bus.Responses().SetMode(sim::DeliveryMode::Queued);
    kernel::Mdl* mdl = m.NewMdl(4);
    std::memset(m.DataOf(mdl), 0x01, 4);
    Irb write = m.Transaction(IrbFunction::AsyncWrite, kRateClock, mdl, 4);
    auto sent = m.SendWithCompletion(write);
    EXPECT_EQ(sent->returned, kernel::STATUS_PENDING);
    EXPECT_EQ(sent->calls, 0);
    EXPECT_EQ(m.unit.Register(kRateClock), 0x01010101u); // the write is out; its response is not
    EXPECT_EQ(m.bus.Responses().DrainAll(), 1u);
    EXPECT_EQ(sent->calls, 1);
    EXPECT_EQ(sent->status, kernel::STATUS_SUCCESS);
    EXPECT_TRUE(sent->pendingReturned);
    EXPECT_EQ(sent->irql, kernel::Irql::Dispatch);
    BusMachine::FreeSent(*sent);
}

TEST(AsyncTransaction, APendingRequestCancelsOnceAndALateResponseIsDropped)
{
    // Three ways for a read to stay pending: its response waits in the queue, no response is ever
    // sent, or an armed fault loses the request even though responses would come inline.
    struct Case {
        const char* name;
        sim::DeliveryMode mode;
        bool loseByFault;
    };
    const Case cases[] = {
        {"response queued", sim::DeliveryMode::Queued, false},
        {"response never comes", sim::DeliveryMode::Never, false},
        {"request lost", sim::DeliveryMode::Inline, true},
    };
    for (const Case& c : cases) {
        BusMachine m;
        m.bus.Responses().SetMode(c.mode);
        if (c.loseByFault) {
            m.busDriver.Faults().Arm(IrbFunction::AsyncRead, sim::FaultMode::Lose);
        }
        Irb read = m.Transaction(IrbFunction::AsyncRead, kRateClock, m.NewMdl(4), 4);
        auto sent = m.SendWithCompletion(read);
        EXPECT_EQ(sent->returned, kernel::STATUS_PENDING) << c.name;
        // The unit device counts the request as pending until it completes, and the count must
        // fall back to 0 after the cancel.
        EXPECT_EQ(m.busDriver.UnitDeviceOf(m.unitDevice)->PendingCount(), 1u) << c.name;
        // Cancel must succeed while the request pends. The following DrainAll delivers any queued
        // response, which must be dropped, so the routine still runs just once, with
        // STATUS_CANCELLED at Dispatch.
        EXPECT_TRUE(kernel::IoCancelIrp(sent->irp)) << c.name;
        m.bus.Responses().DrainAll();
        EXPECT_EQ(sent->calls, 1) << c.name;
        EXPECT_EQ(sent->status, kernel::STATUS_CANCELLED) << c.name;
        EXPECT_EQ(sent->irql, kernel::Irql::Dispatch) << c.name;
        EXPECT_EQ(m.busDriver.UnitDeviceOf(m.unitDevice)->PendingCount(), 0u) << c.name;
        BusMachine::FreeSent(*sent);
    }
}

TEST(AsyncTransaction, ResponsesFromAWorkerThreadCompleteEachRequestOnce)
{
    BusMachine m;
    // Worker mode answers from another thread, so completions race with the sends that follow.
    m.bus.Responses().SetMode(sim::DeliveryMode::Worker);
    std::vector<std::unique_ptr<ieee1394test::Sent>> sent;
    // The Irbs are made up front in a vector fixed at 32, because each request holds a pointer to
    // its Irb until its response comes, and growing the vector meanwhile would move them.
    std::vector<Irb> irbs(32);
    for (Irb& irb : irbs) {
        irb = m.Transaction(IrbFunction::AsyncWrite, kRateClock, m.NewMdl(4), 4);
        sent.push_back(m.SendWithCompletion(irb));
    }
    // Waits until the worker has answered everything before reading the Sent records that the
    // worker thread wrote.
    m.bus.Responses().WaitWorkerIdle();
    for (auto& one : sent) {
        EXPECT_EQ(one->calls, 1);
        EXPECT_EQ(one->status, kernel::STATUS_SUCCESS);
        BusMachine::FreeSent(*one);
    }
}
