// Channel claims and the tables the interleavers run over: which channels
// the stream carries, which outputs are fed and which send silence, when the
// tables are rebuilt, and that a set a reader holds is never rewritten.
#include "busdriver/windows/ChannelTables.h"
#include "tests/windows/support/WinMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using windows::ChannelTables;
using windows::SilenceBuffer;
using wintest::TestVexaDevice;
using wintest::WinMachine;

// Slots 0 to kOutputs−1 are input channels, and slot kOutputs + n is output channel n. For
// example, output 3 is slot kOutputs + 3.
constexpr uint32_t kOutputs = windows::AudioClientInterface::kDeviceChannels; // output slots start here

// Every channel's two halves, distinct and easy to tell apart.
struct Halves {
    // Each slot and each half has its own array, so every pointer is distinct. The tests compare
    // pointer identity, never contents.
    std::array<std::array<uint32_t, 4>, 2 * kOutputs> a{};
    std::array<std::array<uint32_t, 4>, 2 * kOutputs> b{};

    void GiveTo(TestVexaDevice& d)
    {
        for (uint32_t slot = 0; slot < 2 * kOutputs; ++slot) {
            d.SetChannelHalves(slot, a[slot].data(), b[slot].data());
        }
    }
    uint32_t* A(uint32_t slot) { return a[slot].data(); }
    uint32_t* B(uint32_t slot) { return b[slot].data(); }
};

// Copies count pointers out of a table for comparison. The count includes the terminating nullptr.
std::vector<uint32_t*> Entries(uint32_t* const* table, size_t count) { return {table, table + count}; }

TEST(ChannelTables, BuiltFromTheClaimedChannelsInChannelOrder)
{
    WinMachine m;
    TestVexaDevice& d = m.StartedDevice();
    Halves halves;
    halves.GiveTo(d);
    // Inputs are claimed as 5 then 2, but the table lists them as 2 then 5 between the status
    // index and status value arrays.
    for (uint32_t channel : {5u, 2u}) {
        d.UseInputChannel(channel, 1);
    }
    for (uint32_t channel : {17u, 0u, 3u}) {
        d.UseOutputChannel(channel, 1);
    }
    // The direct-call client feeds output 0 and the ASIO host output 3. Output 17 is claimed but
    // left to neither.
    d.SetDirectOutputs(true, 1u << 0);
    d.SetAsioOutputs(true, 1u << 3);
    d.MarkDirectChannelsChanged();
    // Cleared first, so the broken flag afterwards can only come from the rebuild.
    d.SetStreamBroken(false);
    d.ProcessBuffer(0, 0, 0);

    const ChannelTables& t = d.PublishedTables();
    EXPECT_EQ(Entries(t.mInputTableA, 5), (std::vector<uint32_t*>{d.StatusIndexArray(), halves.A(2), halves.A(5),
                                                                   d.StatusValueArray(), nullptr}));
    EXPECT_EQ(Entries(t.mInputTableB, 5), (std::vector<uint32_t*>{d.StatusIndexArray(), halves.B(2), halves.B(5),
                                                                   d.StatusValueArray(), nullptr}));
    // Output 17 is claimed but no client feeds it.
    EXPECT_EQ(Entries(t.mOutputTableA, 4),
              (std::vector<uint32_t*>{halves.A(kOutputs + 0), halves.A(kOutputs + 3), SilenceBuffer(), nullptr}));
    EXPECT_EQ(Entries(t.mOutputTableB, 4),
              (std::vector<uint32_t*>{halves.B(kOutputs + 0), halves.B(kOutputs + 3), SilenceBuffer(), nullptr}));
    // The input mask is bits 2 and 5, or 0x24. The output mask carries bit 17 too, because a claim
    // alone puts a channel in the stream.
    EXPECT_EQ(d.StreamInputMask(), (1u << 2) | (1u << 5));
    EXPECT_EQ(d.StreamOutputMask(), 1u | (1u << 3) | (1u << 17));
    EXPECT_TRUE(d.IsStreamBroken()); // new masks: the stream resynchronises
}

TEST(ChannelTables, AnOutputIsFedOnlyByAClientThatUsesIt)
{
    struct Case {
        const char* name;
        std::function<void(TestVexaDevice&)> clients;
        bool fed;
    };
    // Bit 6, the value 64, is the mask for output channel 6.
    constexpr uint64_t kChannel6 = 1u << 6;
    const Case cases[] = {
        {"no client", [](TestVexaDevice&) {}, false},
        {"the ASIO host maps it", [](TestVexaDevice& d) { d.SetAsioOutputs(true, kChannel6); }, true},
        {"the ASIO host mapped it but stopped", [](TestVexaDevice& d) { d.SetAsioOutputs(false, kChannel6); }, false},
        {"the direct-call client opened it", [](TestVexaDevice& d) { d.SetDirectOutputs(true, kChannel6); }, true},
        {"the direct-call client is stopped", [](TestVexaDevice& d) { d.SetDirectOutputs(false, kChannel6); }, false},
        {"a WDM stream uses it", [](TestVexaDevice& d) { d.SetWdmOutputs(true, kChannel6); }, true},
        {"a WDM stream uses another", [](TestVexaDevice& d) { d.SetWdmOutputs(true, 1u << 8); }, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh machine, so no client state carries over between cases.
        WinMachine m;
        TestVexaDevice& d = m.StartedDevice();
        Halves halves;
        halves.GiveTo(d);
        d.UseOutputChannel(6, 1);
        c.clients(d);
        // The same change mark is set in every case, including direct-call and WDM clients, so the
        // rebuild reads every client's mask whichever client marked it.
        d.MarkAsioChannelsChanged();
        d.ProcessBuffer(0, 0, 0);
        const ChannelTables& t = d.PublishedTables();
        EXPECT_EQ(t.mOutputTableA[0], c.fed ? halves.A(kOutputs + 6) : SilenceBuffer()) << c.name;
        EXPECT_EQ(t.mOutputTableB[0], c.fed ? halves.B(kOutputs + 6) : SilenceBuffer()) << c.name;
        // A WDM stream holds its pair as well.
        EXPECT_EQ(d.StreamOutputMask() & (1u << 6), 1u << 6) << c.name;
    }
}

TEST(ChannelTables, ClaimsAreCountedAndTheTablesFollowAtTheNextBuffer)
{
    WinMachine m;
    TestVexaDevice& d = m.StartedDevice();
    Halves halves;
    halves.GiveTo(d);
    const uint32_t slot = kOutputs + 3;

    // A second argument of 1 claims and 0 releases: claim, claim, release leaves a count of 1, and
    // the halves stay active.
    d.UseOutputChannel(3, 1);
    d.UseOutputChannel(3, 1);
    d.UseOutputChannel(3, 0);
    EXPECT_EQ(d.UseCount(slot), 1u);
    EXPECT_EQ(d.ActiveHalves(slot).mHalfA, halves.A(slot));
    d.MarkDirectChannelsChanged();
    d.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(d.StreamOutputMask(), 1u << 3);

    // The last release clears the active halves at once, but the masks and tables wait for a
    // marked change.
    d.UseOutputChannel(3, 0);
    EXPECT_EQ(d.ActiveHalves(slot).mHalfA, nullptr);
    EXPECT_EQ(d.ActiveHalves(slot).mHalfB, nullptr);
    // Not rebuilt until a client says its channels changed.
    d.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(d.StreamOutputMask(), 1u << 3);
    d.SetStreamBroken(false);
    d.MarkWdmChannelsChanged();
    d.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(d.StreamOutputMask(), 0u);
    EXPECT_TRUE(d.IsStreamBroken());

    // Released more often than claimed, or out of range: nothing changes.
    d.UseOutputChannel(3, 0);
    EXPECT_EQ(d.UseCount(slot), 0u);
    d.UseOutputChannel(18, 1);
    d.UseInputChannel(18, 1);
    for (uint32_t s = 0; s < 2 * kOutputs; ++s) {
        EXPECT_EQ(d.UseCount(s), 0u) << s;
    }
}

TEST(ChannelTables, ASetAReaderHoldsIsNotRebuilt)
{
    WinMachine m;
    TestVexaDevice& d = m.StartedDevice();
    Halves halves;
    halves.GiveTo(d);
    d.UseInputChannel(1, 1);
    d.MarkDirectChannelsChanged();
    d.ProcessBuffer(0, 0, 0);
    // Acquiring holds the published set. Rebuilds must then go into other storage until it is
    // released.
    const ChannelTables& held = d.AcquireChannelTables();
    EXPECT_EQ(held.mInputTableA[1], halves.A(1));

    // The next set is built beside the held one.
    d.UseInputChannel(4, 1);
    d.MarkDirectChannelsChanged();
    d.ProcessBuffer(0, 0, 0);
    EXPECT_NE(&d.PublishedTables(), &held);
    EXPECT_EQ(d.StreamInputMask(), (1u << 1) | (1u << 4));

    // A third would overwrite the held set: it waits.
    d.UseInputChannel(1, 0);
    d.MarkDirectChannelsChanged();
    d.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(d.StreamInputMask(), (1u << 1) | (1u << 4));
    EXPECT_EQ(held.mInputTableA[1], halves.A(1));
    EXPECT_EQ(held.mInputTableA[2], d.StatusValueArray());

    // After the release, an unmarked ProcessBuffer performs the waiting rebuild into the freed
    // storage, so the pending change was remembered.
    d.ReleaseChannelTables(held);
    d.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(&d.PublishedTables(), &held);
    EXPECT_EQ(d.StreamInputMask(), 1u << 4);
    EXPECT_EQ(d.PublishedTables().mInputTableA[1], halves.A(4));
}

TEST(HostClients, TheDirectCallClientCopiesAloneAndMixesWithTheAsioHost)
{
    struct Case {
        const char* name;
        bool asioMode;
        uint64_t asioMask;
        bool directRunning;
        uint64_t directMask;
        bool called;
        uint64_t copy;
        uint64_t mix;
    };
    // The direct-call mask 0b101 beside the ASIO host's 0b11 mixes the shared bit 0b001 and copies
    // the rest, 0b100. Alone, it copies all of 0b101.
    const Case cases[] = {
        {.name = "no direct-call audio", .asioMode = true, .asioMask = 0b11, .directRunning = false, .directMask = 0b101,
         .called = false, .copy = 0, .mix = 0},
        {.name = "alone", .asioMode = false, .asioMask = 0b11, .directRunning = true, .directMask = 0b101,
         .called = true, .copy = 0b101, .mix = 0},
        {.name = "beside the ASIO host", .asioMode = true, .asioMask = 0b11, .directRunning = true, .directMask = 0b101,
         .called = true, .copy = 0b100, .mix = 0b001},
    };
    for (const Case& c : cases) {
        WinMachine m;
        TestVexaDevice& d = m.StartedDevice();
        d.SetAsioOutputs(c.asioMode, c.asioMask);
        d.SetDirectOutputs(c.directRunning, c.directMask);
        // The half passed in, 1, must reach the recorded period call unchanged. Without a running
        // direct-call client, nothing is recorded.
        d.ProcessHostClients(1);
        ASSERT_EQ(d.mPeriodCalls.size(), c.called ? 1u : 0u) << c.name;
        if (c.called) {
            EXPECT_EQ(d.mPeriodCalls[0].half, 1u) << c.name;
            EXPECT_EQ(d.mPeriodCalls[0].copyMask, c.copy) << c.name;
            EXPECT_EQ(d.mPeriodCalls[0].mixMask, c.mix) << c.name;
        }
    }
}

} // namespace
