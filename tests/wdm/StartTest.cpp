// The start of VexaWdm on each kind of unit: the subdevices in order, the
// miniport tables, the physical connections and the holders; and every
// injected failure of the start, with the status it gives, what exists
// after it, and nothing left behind once the unit is gone.
#include "tests/wdm/WdmMachine.h"

#include "platform/kernel/PnpManager.h"
#include "platform/portcls/Faults.h"
#include "platform/portcls/PortObjects.h"
#include "wdm/AdapterDevice.h"
#include "wdm/WaveMiniport.h"
#include "wdm/WdmObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using portcls::PcCall;
using wdmtest::WdmMachine;

// Subdevice names in the order they are registered. The failure table counts RegisterSubdevice
// calls in this order: the third is MidiC, the sixth WaveA1, the tenth WaveC1 and the eleventh
// Topology.
const std::vector<std::u16string> kMidiNames = {u"Midi1", u"Midi2", u"MidiC", u"MidiVP1", u"MidiVP2"};
const std::vector<std::u16string> kMainNames = {u"Midi1",  u"Midi2",  u"MidiC",  u"MidiVP1", u"MidiVP2", u"WaveA1",
                                                u"WaveA2", u"WaveA3", u"WaveA4", u"WaveC1",  u"Topology"};

// Formats each physical connection as "from:pin>to:pin". Each UTF-16 unit is narrowed to one char,
// which keeps plain ASCII names readable.
std::vector<std::string> ConnectionsOf(const portcls::PortClsDevice& adapter)
{
    std::vector<std::string> lines;
    for (const portcls::PhysicalConnection& c : adapter.Connections()) {
        lines.push_back(std::string(c.from.begin(), c.from.end()) + ":" + std::to_string(c.fromPin) + ">" +
                        std::string(c.to.begin(), c.to.end()) + ":" + std::to_string(c.toPin));
    }
    return lines;
}

TEST(WdmStart, EachUnitKindGetsItsSubdevicesTablesAndConnections)
{
    sim::Unit main(sim::MainUnitIdentity(wdmtest::kMainGuid));
    sim::Unit expansion(sim::ExpansionUnitIdentity(wdmtest::kExpansionGuid));
    WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(expansion), nullptr);

    EXPECT_EQ(dm.Subdevices(main), kMainNames);
    EXPECT_EQ(dm.Subdevices(expansion), kMidiNames);
    for (const sim::Unit* unit : {&main, &expansion}) {
        wdm::AdapterDevice* holder = dm.Holder(*unit);
        ASSERT_NE(holder, nullptr);
        // The holder records the unit's child device object both as its top of stack and as its
        // physical device.
        EXPECT_EQ(holder->mTopOfStack, dm.Child(*unit));
        EXPECT_EQ(holder->mPhysicalDevice, dm.Child(*unit));
        for (uint32_t cable = 0; cable < wdm::kMidiCables; ++cable) {
            // Cables 2 and 3 get no MIDI miniport on either kind of unit, and every other cable
            // gets one.
            EXPECT_EQ(holder->MidiMiniportAt(cable) != nullptr, cable != 2 && cable != 3) << cable;
        }
        for (uint32_t index = 0; index < wdm::kWaveIndices; ++index) {
            // Only the main unit has wave miniports, at indices 0 to 3 and 8.
            EXPECT_EQ(holder->WaveMiniportAt(index) != nullptr, unit == &main && (index <= 3 || index == 8)) << index;
        }
        const auto callbacks = dm.Device(*unit)->ClientStreams().RegisteredCallbacks();
        // The client-stream callbacks are registered with the holder as their context.
        EXPECT_EQ(callbacks.mContext, holder);
        // One interface per subdevice, its link ending in the name.
        const auto links = portcls::TestAudioEngine::Links(dm.Child(*unit));
        ASSERT_EQ(links.size(), dm.Subdevices(*unit).size());
        for (const std::u16string& name : dm.Subdevices(*unit)) {
            // The link must be longer than the name, end with it, and have a backslash just before
            // it. This way one name cannot be matched as the tail of a longer name.
            EXPECT_EQ(std::count_if(links.begin(), links.end(), [&](const std::u16string& link) {
                          return link.size() > name.size() && link.compare(link.size() - name.size(), name.size(), name) == 0 &&
                                 link[link.size() - name.size() - 1] == u'\\';
                      }),
                      1);
        }
        // An empty string from CheckFilters means no filter problem was found.
        EXPECT_EQ(portcls::TestAudioEngine::CheckFilters(dm.Child(*unit)), "");
    }
    // The capture-only devices have no render bridge, so only their capture paths connect.
    EXPECT_EQ(ConnectionsOf(*dm.Adapter(main)),
              (std::vector<std::string>{"Topology:19>WaveA1:1", "WaveA1:3>Topology:0", "Topology:21>WaveA2:1", "Topology:23>WaveA3:1",
                                        "Topology:25>WaveA4:1", "Topology:35>WaveC1:1", "WaveC1:3>Topology:16"}));
    EXPECT_TRUE(dm.Adapter(expansion)->Connections().empty());
    // Instance numbers follow plug order: 0 for the first unit plugged, 1 for the second.
    EXPECT_EQ(dm.Holder(main)->mInstance, 0u);
    EXPECT_EQ(dm.Holder(expansion)->mInstance, 1u);

    dm.mMachine.UnplugUnit(expansion);
    dm.mMachine.UnplugUnit(main);
    // Unplugging both units must leave no port objects alive and the driver's unload balanced.
    EXPECT_EQ(portcls::LiveObjects(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(WdmStart, AStopAndStartOfTheBusDriversDeviceKeepsTheSubdevices)
{
    sim::Unit main(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    wdm::AdapterDevice* holder = dm.Holder(main);
    ASSERT_EQ(dm.mMachine.StopUnit(main), kernel::STATUS_SUCCESS);
    ASSERT_EQ(dm.mMachine.StartUnit(main), kernel::STATUS_SUCCESS);
    // The holder survives a stop and start of the bus driver's device, and so does the full set of
    // subdevices.
    EXPECT_EQ(dm.Holder(main), holder);
    EXPECT_EQ(dm.Subdevices(main), kMainNames);
    dm.mMachine.UnplugUnit(main);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// One injected start failure: what to inject before the plug, the status the start must give, the
// subdevices that remain, and whether the client-stream callbacks got registered.
struct FailureCase {
    const char* name;
    void (*inject)(WdmMachine& dm);
    kernel::NTSTATUS status;
    std::vector<std::u16string> subdevices;
    bool callbacksRegistered;
};

// Takes its list by value and removes the first match of gone. The name must be in the list,
// because erasing at end() is not allowed.
std::vector<std::u16string> Without(std::vector<std::u16string> names, const std::u16string& gone)
{
    names.erase(std::find(names.begin(), names.end(), gone));
    return names;
}

// The main names from the first up to and including last. For example, Upto(u"WaveC1") is every
// name except Topology.
std::vector<std::u16string> Upto(const std::u16string& last)
{
    return {kMainNames.begin(), std::find(kMainNames.begin(), kMainNames.end(), last) + 1};
}

constexpr kernel::NTSTATUS kInjected = kernel::STATUS_INSUFFICIENT_RESOURCES;

// Each FailCall makes the given numbered call of its kind fail. Failures in MIDI, WaveC1 or
// Topology fail the start and keep what registered earlier. Failures in the wave render pieces,
// the connections or the largest ring still start, keeping only the listed names. Losing every
// ring size, or the description version, keeps only the MIDI names. Failing all allocations with
// the driver's tag leaves nothing installed.
const FailureCase kFailures[] = {
    {"FirstMidiPort", [](WdmMachine&) { portcls::FailCall(PcCall::NewPort, 1, kInjected); }, kInjected, {}, false},
    {"ThirdMidiRegistration", [](WdmMachine&) { portcls::FailCall(PcCall::RegisterSubdevice, 3, kInjected); }, kInjected, {u"Midi1", u"Midi2"}, true},
    {"NoResourceList", [](WdmMachine&) { portcls::SetStartWithoutResources(true); }, portcls::STATUS_DEVICE_CONFIGURATION_ERROR, {}, false},
    {"MidiServiceGroup", [](WdmMachine&) { portcls::FailCall(PcCall::NewServiceGroup, 1, kInjected); }, kInjected, {}, false},
    {"WaveA1Registration", [](WdmMachine&) { portcls::FailCall(PcCall::RegisterSubdevice, 6, kInjected); }, kernel::STATUS_SUCCESS,
     Without(kMainNames, u"WaveA1"), true},
    {"WaveA3PortInit", [](WdmMachine&) { portcls::FailCall(PcCall::PortInit, 8, kInjected); }, kernel::STATUS_SUCCESS, Without(kMainNames, u"WaveA3"), true},
    {"WaveC1Registration", [](WdmMachine&) { portcls::FailCall(PcCall::RegisterSubdevice, 10, kInjected); }, kInjected,
     Without(Upto(u"WaveC1"), u"WaveC1"), true},
    {"TopologyPort", [](WdmMachine&) { portcls::FailCall(PcCall::NewPort, 11, kInjected); }, kInjected, Upto(u"WaveC1"), true},
    {"TopologyRegistration", [](WdmMachine&) { portcls::FailCall(PcCall::RegisterSubdevice, 11, kInjected); }, kInjected, Upto(u"WaveC1"), true},
    {"AConnection", [](WdmMachine&) { portcls::FailCall(PcCall::RegisterPhysicalConnection, 1, kInjected); }, kernel::STATUS_SUCCESS, kMainNames, true},
    {"FirstDmaChannel", [](WdmMachine&) { portcls::FailCall(PcCall::NewMasterDmaChannel, 1, kInjected); }, kernel::STATUS_SUCCESS, kMainNames, true},
    {"CaptureDmaChannel", [](WdmMachine&) { portcls::FailCall(PcCall::NewMasterDmaChannel, 2, kInjected); }, kernel::STATUS_SUCCESS,
     Without(kMainNames, u"WaveA1"), true},
    {"LargestRing", [](WdmMachine&) { portcls::FailDmaBufferSize(131072); }, kernel::STATUS_SUCCESS, kMainNames, true},
    {"EveryRingSize",
     [](WdmMachine&) {
         // Fails every size from kLargestRing down to kSmallestRing, halving each time.
         for (uint32_t size = wdm::kLargestRing; size >= wdm::kSmallestRing; size /= 2) {
             portcls::FailDmaBufferSize(size);
         }
     },
     kernel::STATUS_INSUFFICIENT_RESOURCES, kMidiNames, true},
    {"NoAdapterCommon", [](WdmMachine& dm) { dm.mMachine.Kernel().GetPool().FailTag(wdm::kWdmTag); },
     kernel::STATUS_INSUFFICIENT_RESOURCES, {}, false},
    {"DescriptionVersion", [](WdmMachine&) { portcls::SetDmaDescriptionVersion(2); }, kernel::STATUS_INSUFFICIENT_RESOURCES, kMidiNames, true},
};

class WdmStartFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WdmStartFailure, GivesItsStatusKeepsWhatInstalledAndLeavesNothingBehind)
{
    const FailureCase& failure = GetParam();
    sim::Unit main(sim::MainUnitIdentity(wdmtest::kMainGuid));
    WdmMachine dm;
    // Faults are injected before the plug and cleared right after it. That way only the start sees
    // them, and the teardown at unplug runs normally.
    failure.inject(dm);
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    portcls::ClearFaults();
    dm.mMachine.Kernel().GetPool().ClearFailures();

    kernel::DeviceObject* child = dm.Child(main);
    ASSERT_NE(child, nullptr);
    // The child ends up Started exactly when the case's status is a success, and Failed otherwise.
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().StateOf(child),
              kernel::NT_SUCCESS(failure.status) ? kernel::PnpState::Started : kernel::PnpState::Failed);
    EXPECT_EQ(dm.Subdevices(main), failure.subdevices);
    const auto callbacks = dm.Device(main)->ClientStreams().RegisteredCallbacks();
    EXPECT_EQ(callbacks.mContext != nullptr, failure.callbacksRegistered);
    EXPECT_EQ(portcls::TestAudioEngine::CheckFilters(child), "");

    dm.mMachine.UnplugUnit(main);
    EXPECT_EQ(portcls::LiveObjects(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Injected, WdmStartFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
