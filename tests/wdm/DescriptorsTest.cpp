// The installed filters as the audio stack walks them: from each wave
// device's render pin through its DAC, the physical connection and the
// topology's volume node to its line output, and from its line input
// through the mute node and the physical connection back to its capture pin.
#include "tests/wdm/WdmMachine.h"

#include "wdm/TopologyMiniport.h"
#include "wdm/WaveFilter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace portcls;

// The filter pin that data entering at filter pin `pin` leaves by, through the filter's nodes.
std::optional<uint32_t> Through(const PCFILTER_DESCRIPTOR& filter, uint32_t pin)
{
    uint32_t node = PCFILTER_NODE;
    uint32_t nodePin = pin;
    for (uint32_t hops = 0; hops <= filter.NodeCount; ++hops) {
        const PCCONNECTION_DESCRIPTOR* next = nullptr;
        for (uint32_t c = 0; c < filter.ConnectionCount; ++c) {
            const PCCONNECTION_DESCRIPTOR& k = filter.Connections[c];
            if (k.FromNode == node && (node == PCFILTER_NODE ? k.FromNodePin == nodePin : k.FromNodePin == 0)) {
                next = &k;
            }
        }
        if (next == nullptr) {
            return std::nullopt;
        }
        if (next->ToNode == PCFILTER_NODE) {
            return next->ToNodePin;
        }
        node = next->ToNode;
        nodePin = next->ToNodePin;
    }
    return std::nullopt;
}

// Where a physical connection from `from`'s pin leads.
std::optional<std::pair<std::u16string, uint32_t>> Across(const PortClsDevice& adapter, const std::u16string& from, uint32_t pin)
{
    for (const PhysicalConnection& c : adapter.Connections()) {
        if (c.from == from && c.fromPin == pin) {
            return std::make_pair(c.to, c.toPin);
        }
    }
    return std::nullopt;
}

struct Device {
    const char16_t* name;
    uint32_t index;
    bool renders;
};

TEST(WdmDescriptors, EveryWaveDevicesPathsRunThroughTheTopologyToItsConnectors)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    const PortClsDevice& adapter = *dm.Adapter(unit);
    const PCFILTER_DESCRIPTOR* topology = TestAudioEngine::Description(child, u"Topology");
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(TestAudioEngine::CheckFilters(child), "");

    for (const Device& device : {Device{u"WaveA1", 0, true}, Device{u"WaveA2", 1, false}, Device{u"WaveA3", 2, false},
                                 Device{u"WaveA4", 3, false}, Device{u"WaveC1", 8, true}}) {
        SCOPED_TRACE(std::string(device.name, device.name + 6));
        const PCFILTER_DESCRIPTOR* wave = TestAudioEngine::Description(child, device.name);
        ASSERT_NE(wave, nullptr);
        const uint32_t k = device.index;
        if (device.renders) {
            ASSERT_EQ(Through(*wave, wdm::kWaveRenderPin), wdm::kWaveRenderBridgePin);
            const auto into = Across(adapter, device.name, wdm::kWaveRenderBridgePin);
            ASSERT_TRUE(into.has_value());
            EXPECT_EQ(into->first, u"Topology");
            const auto out = Through(*topology, into->second);
            ASSERT_EQ(out, wdm::TopologyLineOut(k));
            EXPECT_EQ(*topology->Pins[*out].KsPinDescriptor.Category, KSNODETYPE_LINE_CONNECTOR);
        } else {
            EXPECT_EQ(wave->PinCount, 2u);
        }
        const auto toBridge = Through(*topology, wdm::TopologyLineIn(k));
        ASSERT_EQ(toBridge, wdm::TopologyCaptureOut(k));
        const auto into = Across(adapter, u"Topology", *toBridge);
        ASSERT_TRUE(into.has_value());
        EXPECT_EQ(into->first, device.name);
        EXPECT_EQ(Through(*wave, into->second), wdm::kWaveCapturePin);
    }
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
