// Commands as buffered device-control requests: the code of each command
// number, one buffer both ways, the reply length, and 0 or 99 whatever the
// reason of a failure.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

using namespace clienttest;
using client::HANDLE;
using client::kNoHandle;

namespace {

// Adds nothing to ClientFixture: each test gets its own scripted machine, a process thread and a
// recording client.
class TransportTest : public ClientFixture {};

} // namespace

TEST_F(TransportTest, CommandNumberNTravelsAsCode0x222000PlusFourN)
{
    // FileUnits(0) files only the main unit and forgets the enumeration's requests, so
    // Requests().back() is always the command just sent.
    FileUnits(0);
    // Worked codes: n=26 gives 0x222000 + 104 = 0x222068, n=256 gives 0x222400, and n=266 gives
    // 0x222000 + 1064 = 0x222428.
    for (const uint32_t n : {0u, 26u, 256u, 266u}) {
        // Starts at 77, so the check below shows the call writes the reply length even when there
        // is no buffer.
        uint32_t replyLength = 77;
        EXPECT_EQ(mClient.SendCommand(mClient.mMainHandle, n, nullptr, 0, 0, &replyLength), 0u);
        EXPECT_EQ(replyLength, 0u);
        EXPECT_EQ(mMachine.Requests().back().mCode, 0x222000u + 4 * n) << "command " << n;
    }
}

TEST_F(TransportTest, OneBufferCarriesRequestAndReply)
{
    FileUnits(0);
    // The counter differs from the input word, so the word's value afterwards shows the unit's
    // reply overwrote it.
    mMachine.Unit(mMain).mChangeCounter = 0xA1B2C3D4;
    uint32_t word = 0x11223344;
    uint32_t replyLength = 0;
    EXPECT_EQ(mClient.SendCommandMain(protocol::CmdGetChangeCount, &word, sizeof word, sizeof word, &replyLength), 0u);
    // The word leaves in little-endian order: 0x11223344 becomes 44 33 22 11.
    EXPECT_EQ(mMachine.Requests().back().mInput, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(word, 0xA1B2C3D4u);
    EXPECT_EQ(replyLength, 4u);
}

TEST_F(TransportTest, EveryFailureIs99)
{
    FileUnits(0);
    // An empty Fault is Kind::Fail with mTimes -1, so every CmdReadSettings on the main unit
    // fails.
    mMachine.Unit(mMain).mFaults[protocol::CmdReadSettings] = {};
    uint8_t buffer[1168] = {};
    // Starts at 5, so the next check shows a failure resets the reply length to 0.
    uint32_t replyLength = 5;
    EXPECT_EQ(mClient.SendCommand(mClient.mMainHandle, protocol::CmdReadSettings, buffer, 0, sizeof buffer, &replyLength), 99u)
        << "refused by the driver";
    EXPECT_EQ(replyLength, 0u);
    EXPECT_EQ(mClient.SendCommand(mClient.mMainHandle, protocol::CmdReadStatus, buffer, 0, 4, &replyLength), 99u)
        << "no room for the reply";
    // A handle value the client never opened gets the same 99 as a driver refusal.
    const HANDLE event = reinterpret_cast<HANDLE>(uintptr_t(1234567));
    EXPECT_EQ(mClient.SendCommand(event, protocol::CmdReadStatus, buffer, 0, sizeof buffer, &replyLength), 99u) << "no such handle";
    EXPECT_EQ(mClient.SendCommand(mClient.mMainHandle, protocol::CmdReadStatus, nullptr, 0, 132, &replyLength), 99u)
        << "a length without a buffer";
}

TEST_F(TransportTest, WithNoMainUnitTheMainHandleReachesNoDevice)
{
    // Only an expansion unit is added, so no main unit is filed.
    mMachine.AddUnit(protocol::kUnitKindExpansion);
    Enumerate();
    // Cleared after enumeration, so any request seen at the end could only come from the calls
    // below.
    mMachine.ClearRequests();
    ASSERT_FALSE(mClient.IsOpen());
    EXPECT_EQ(mClient.IsMainUnitPresent(), 0);
    uint32_t word = 0;
    uint32_t replyLength = 0;
    EXPECT_EQ(mClient.SendCommandMain(protocol::CmdGetChangeCount, &word, 0, 4, &replyLength), 99u);
    EXPECT_EQ(mClient.ReadStatusMain(), 99u);
    EXPECT_EQ(mClient.ReadDisplayRevision(), 99u);
    EXPECT_TRUE(mMachine.Requests().empty());
}

TEST_F(TransportTest, TheTransportsFixedAnswers)
{
    FileUnits(2);
    EXPECT_EQ(mClient.PrepareTransport(), 0);
    EXPECT_EQ(mClient.OpenDevices(1), 0);
    // Even kNoHandle is reported alive.
    EXPECT_TRUE(mClient.IsHandleAlive(kNoHandle));
    EXPECT_EQ(mClient.IsMainUnitPresent(), 1);
    EXPECT_EQ(mClient.CountBrioUnits(), 2);
    mClient.RefreshDevices(1);
    EXPECT_EQ(mClient.CountBrioUnits(), 2) << "every handle counts as alive";
    // One main and two expansion units give three entries, all from enumeration.
    EXPECT_EQ(mClient.mHandleMap.size(), 3u) << "OpenDevices opens nothing";
    EXPECT_TRUE(mMachine.Requests().empty());
}
