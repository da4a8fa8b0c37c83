// The WDM test client on the bus driver as Plug and Play brings both up: it
// binds to each unit's audio child device, streams through the client
// stream engine both ways and exchanges MIDI, and everything goes with the
// unit, the child's stack first, leaving every pool tag balanced.
#include "tests/windows/driver/WdmClientMachine.h"

#include "busdriver/windows/AudioChildDevice.h"
#include "rig/wdmclient/WdmTestPattern.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/PnpManager.h"
#include "protocol/SettingsBlock.h"
#include "protocol/ValueCodes.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using protocol::SettingsBlock;
using wdmclient::WdmTestClient;
using wintest::WdmClientMachine;

constexpr uint64_t kMainGuid = 0x0001F20012345678ull;
constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
constexpr uint32_t kDelayFrames = 80;

struct PlayedCheck {
    uint64_t mSamples = 0;
    uint64_t mBreaks = 0;
    std::optional<uint32_t> mFirstFrame;
};

// The unit's output samples of one stream channel of a 16-bit render stream:
// silence, then the pattern in frame order.
PlayedCheck CheckPlayed(const std::vector<uint32_t>& samples, uint32_t channel)
{
    PlayedCheck check;
    const uint32_t mask = wdmclient::PatternFrameMask(16);
    uint32_t last = 0;
    for (uint32_t sample : samples) {
        if (sample == 0 && !check.mFirstFrame) {
            continue;
        }
        const uint32_t value = sample >> 16;
        if ((sample & 0xFFFF) != 0 || value >> 13 != channel + 1) {
            ++check.mBreaks;
            continue;
        }
        const uint32_t frame = value & mask;
        if (check.mFirstFrame && frame != ((last + 1) & mask)) {
            ++check.mBreaks;
        }
        if (!check.mFirstFrame) {
            check.mFirstFrame = frame;
        }
        last = frame;
        ++check.mSamples;
    }
    return check;
}

// Outputs 0-1 and inputs 16-17 stream always, so that the streams start at once.
void KeepChannelsStreaming(WdmClientMachine& dm, const sim::Unit& unit)
{
    dm.SetParameter(unit, offsetof(SettingsBlock, mOutputStreamMask), 0x3);
    dm.SetParameter(unit, offsetof(SettingsBlock, mInputStreamMask), 0x30000);
}

TEST(WdmClientOnTheDriver, EachUnitsChildBindsTheClientWithItsOwnIdentity)
{
    sim::Unit main(sim::MainUnitIdentity(kMainGuid));
    sim::Unit expansion(sim::ExpansionUnitIdentity(kExpansionGuid));
    WdmClientMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(expansion), nullptr);
    kernel::PnpManager& pnp = dm.mMachine.Kernel().GetPnp();

    std::vector<std::u16string> paths;
    for (const sim::Unit* unit : {&main, &expansion}) {
        windows::VexaDevice* device = dm.Device(*unit);
        ASSERT_NE(device, nullptr);
        kernel::DeviceObject* child = device->AudioChild();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(pnp.ChildrenOf(dm.mMachine.UnitDevice(*unit)), std::vector<kernel::DeviceObject*>{child});
        EXPECT_EQ(pnp.StateOf(child), kernel::PnpState::Started);
        EXPECT_EQ(pnp.HardwareIdsOf(child), std::vector<std::u16string>{u"*ZVK0010"});
        const std::u16string path = pnp.InstancePathOf(child);
        EXPECT_EQ(path.rfind(u"Tarro\\*ZVK0010\\", 0), 0u);
        EXPECT_EQ(path.substr(path.size() - 11), u"&0&00000000");
        paths.push_back(path);
        // The child's power mapping is the unit's, and its instance id not unique by itself.
        const kernel::DEVICE_CAPABILITIES capabilities = pnp.CapabilitiesOf(child);
        EXPECT_EQ(capabilities.UniqueID, 0u);
        for (uint32_t s = 0; s < kernel::PowerSystemMaximum; ++s) {
            EXPECT_EQ(capabilities.DeviceState[s], pnp.CapabilitiesOf(dm.mMachine.UnitDevice(*unit)).DeviceState[s]) << s;
        }
        WdmTestClient* client = dm.Client(*unit);
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(client->Started());
        EXPECT_EQ(windows::AudioChildDevice::Of(child)->ReferenceCount(), 1);
        EXPECT_EQ(client->Configuration(), unit == &expansion ? protocol::CONFIG_MIDI_ONLY : 0u);
        // Render rings first, capture last, each allocated apart.
        EXPECT_EQ(client->RingSize(0, false), wdmclient::kLargestRing);
        EXPECT_EQ(client->RingSize(8, true), wdmclient::kLargestRing);
    }
    EXPECT_NE(paths[0], paths[1]);

    dm.mMachine.UnplugUnit(expansion);
    dm.mMachine.UnplugUnit(main);
    EXPECT_TRUE(dm.UnloadBalanced());
}

class WdmClientStreams : public testing::TestWithParam<uint32_t> {};

TEST_P(WdmClientStreams, RenderReachesTheUnitAfterTheDelayAndCaptureTakesItsInputs)
{
    const uint32_t rate = GetParam();
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    WdmClientMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    WdmTestClient* client = dm.Client(unit);
    ASSERT_NE(client, nullptr);
    KeepChannelsStreaming(dm, unit);
    dm.SetParameter(unit, offsetof(SettingsBlock, mConverterDelay), 1);
    client->ChangeRate(rate);
    dm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    ASSERT_TRUE(dm.Device(unit)->IsAudioRunning());

    unit.TakePlaybackSamples();
    client->Open(0, false);
    client->Open(8, true);
    client->Pause(0, false);
    client->Pause(8, true);
    client->Run(0, false, protocol::STREAM_16BIT | 2);
    client->Run(8, true, protocol::STREAM_24BIT | 2);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    client->Stop(0, false);
    client->Stop(8, true);

    const auto played = unit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        const PlayedCheck check = CheckPlayed(played[channel], channel);
        ASSERT_TRUE(check.mFirstFrame.has_value()) << channel;
        EXPECT_EQ(*check.mFirstFrame, kDelayFrames) << channel;
        EXPECT_EQ(check.mBreaks, 0u) << channel;
        EXPECT_GE(check.mSamples, rate / 2) << channel;
    }
    const wdmclient::StreamCounts capture = client->Counts(8, true);
    EXPECT_GE(capture.mFrames, rate / 2);
    EXPECT_EQ(capture.mBreaks, 0u);
    EXPECT_GT(client->Counts(0, false).mCallbacks, 0u);

    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Rates, WdmClientStreams, testing::Values(48000u, 96000u),
                         [](const testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param) + "Hz"; });

TEST(WdmClientOnTheDriver, MidiGoesBothWaysOnlyThroughTheExpansionUnitsChild)
{
    sim::Unit main(sim::MainUnitIdentity(kMainGuid));
    sim::Unit expansion(sim::ExpansionUnitIdentity(kExpansionGuid));
    WdmClientMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(expansion), nullptr);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    WdmTestClient* mainClient = dm.Client(main);
    WdmTestClient* client = dm.Client(expansion);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(mainClient, nullptr);

    // A note on cable 1 out, one in.
    ASSERT_TRUE(client->SendMidi(0x19, 0x90, 60, 100));
    const uint32_t note = 0x19903C64;
    ASSERT_TRUE(expansion.SendMidi({0x08803C00}).has_value());
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
    EXPECT_EQ(expansion.MidiOutput().Cable(1), std::vector<uint32_t>{note});
    EXPECT_EQ(client->MidiIn(), 1u);
    EXPECT_EQ(client->LastMidiIn(), 0x08803C00u);
    EXPECT_EQ(mainClient->MidiIn(), 0u);
    EXPECT_TRUE(main.MidiOutput().All().empty());

    // A full ring refuses an event without queuing it; the client keeps it.
    // With the bus's answers held, nothing leaves the ring.
    windows::VexaDevice* device = dm.Device(expansion);
    dm.mMachine.Bus().Responses().SetMode(sim::DeliveryMode::Queued);
    bool refused = false;
    for (int i = 0; i < 4096 && !refused; ++i) {
        refused = !client->SendMidi(0x19, 0x90, uint8_t(i & 0x7F), 1);
    }
    ASSERT_TRUE(refused);
    const uint32_t queued = device->MidiOutQueued();
    EXPECT_FALSE(client->SendMidi(0x19, 0x80, 1, 0));
    EXPECT_EQ(device->MidiOutQueued(), queued);
    EXPECT_EQ(client->MidiWaiting(), 2u);
    // Once the answers come the ring drains; the kept events go first with the next write.
    dm.mMachine.Bus().Responses().SetMode(sim::DeliveryMode::Inline);
    dm.mMachine.Bus().Responses().DrainAll();
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    EXPECT_TRUE(client->SendMidi(0x19, 0x80, 2, 0));
    EXPECT_EQ(client->MidiWaiting(), 0u);
    EXPECT_EQ(expansion.MidiOutput().Cable(1).back(), 0x19800200u);

    dm.mMachine.UnplugUnit(expansion);
    dm.mMachine.UnplugUnit(main);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(WdmClientOnTheDriver, AStopAndStartOfTheUnitKeepsTheChildAndTheStreamResumes)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    WdmClientMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    WdmTestClient* client = dm.Client(unit);
    ASSERT_NE(client, nullptr);
    kernel::DeviceObject* child = dm.Device(unit)->AudioChild();
    client->Open(0, false);
    client->Run(0, false, protocol::STREAM_16BIT | 2);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    const uint64_t before = client->Counts(0, false).mCallbacks;
    EXPECT_GT(before, 0u);

    ASSERT_EQ(dm.mMachine.StopUnit(unit), kernel::STATUS_SUCCESS);
    ASSERT_EQ(dm.mMachine.StartUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_EQ(dm.Device(unit)->AudioChild(), child);
    EXPECT_EQ(dm.Client(unit), client);
    const uint64_t restarted = client->Counts(0, false).mCallbacks;
    dm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    EXPECT_GT(client->Counts(0, false).mCallbacks, restarted);
    client->Stop(0, false);

    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

struct RemovalOrder {
    kernel::DeviceObject* mParent;
    std::vector<bool> mParentThere;
};

TEST(WdmClientOnTheDriver, SurpriseRemovalTakesTheChildsStackFirstAndLeavesNothing)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    WdmClientMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    WdmTestClient* client = dm.Client(unit);
    ASSERT_NE(client, nullptr);
    client->Open(0, false);
    client->Run(0, false, protocol::STREAM_32BIT | 2);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);

    kernel::DeviceObject* parent = dm.Device(unit)->SystemDeviceObject();
    kernel::ObReferenceObject(parent);
    RemovalOrder order{parent, {}};
    WdmTestClient::sOnRemovalContext = &order;
    WdmTestClient::sOnRemoval = [](kernel::DeviceObject*, void* context) {
        auto* seen = static_cast<RemovalOrder*>(context);
        seen->mParentThere.push_back(!seen->mParent->IsDeleted() && seen->mParent->DeviceExtension != nullptr);
    };
    dm.mMachine.UnplugUnit(unit);
    WdmTestClient::sOnRemoval = nullptr;
    EXPECT_EQ(order.mParentThere, std::vector<bool>{true});
    EXPECT_TRUE(parent->IsDeleted());
    kernel::ObDereferenceObject(parent);
    EXPECT_EQ(dm.mClientDriver->Devices().size(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(WdmClientOnTheDriver, AStartWhoseChildCannotBeMadeFailsAndRemovesCleanly)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    WdmClientMachine dm;
    dm.mMachine.Kernel().GetPool().FailTag(windows::AudioChildDevice::kIdentityTag);
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    dm.mMachine.Kernel().GetPool().ClearFailures();
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(dm.mMachine.StateOf(unit), kernel::PnpState::Failed);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->AudioChild(), nullptr);
    EXPECT_EQ(dm.Client(unit), nullptr);
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
