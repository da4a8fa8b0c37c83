// MIDI written to VexaWdm's ports through the engine's pins reaches the
// unit's cable of each port as the same messages, running status expanded;
// "MidiC" reaches the surface side and never the unit. MIDI the units send
// reaches the capture pin of its cable's port on that unit's own device.
// A MIDI pin asks its miniport's intersection before Port Class's default.
#include "tests/wdm/WdmMachine.h"

#include "platform/portcls/PortObjects.h"
#include "platform/portcls/TestMidiPins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Renders on three ports of one main unit, then reads the unit's per-cable log and the device's
// host count after a twentieth of a simulated second.
TEST(WdmMidiEndToEnd, EachPortReachesItsCable)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    // Plugging must succeed before the child device and its VexaDevice can be looked up for this
    // unit.
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    windows::VexaDevice* device = dm.Device(unit);
    {
        portcls::TestMidiPins pins;
        // The last argument false opens a render pin; a negative result means the open failed.
        const int midi1 = pins.Open(child, u"Midi1", false);
        const int midi2 = pins.Open(child, u"Midi2", false);
        const int midiC = pins.Open(child, u"MidiC", false);
        ASSERT_GE(midi1, 0);
        ASSERT_GE(midi2, 0);
        ASSERT_GE(midiC, 0);
        // No render pin opens under MidiVP1, though OpenCapture below opens a capture pin of that
        // name.
        EXPECT_LT(pins.Open(child, u"MidiVP1", false), 0);
        // Baseline taken before any write, so the later difference counts only this test's MidiC
        // traffic.
        const uint32_t hostBefore = device->HostMidiCount();
        // Running status: the second note leaves out 0x90, so cable 0 must still see two full
        // events, 0x09903C40 and 0x09903C00, each with the status restored.
        pins.Write(midi1, {0x90, 0x3C, 0x40, 0x3C, 0x00});
        // Six system-exclusive bytes go out as three plus three: header nibble 4 for the first
        // event and 7 for the ending one, giving 0x14F07E7F and 0x170601F7 with cable 1 in the top
        // nibble.
        pins.Write(midi2, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
        pins.Write(midiC, {0xE0, 0x00, 0x40});
        // A twentieth of a simulated second lets the writes cross the bus before the unit's log is
        // read.
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 20);
        const sim::MidiOutputLog log = unit.MidiOutput();
        EXPECT_EQ(log.Cable(0), (std::vector<uint32_t>{0x09903C40, 0x09903C00}));
        EXPECT_EQ(log.Cable(1), (std::vector<uint32_t>{0x14F07E7F, 0x170601F7}));
        // Cable 4 is MidiC's cable in CapturePins below; nothing written to MidiC may reach the
        // unit.
        EXPECT_TRUE(log.Cable(4).empty());
        // The single MidiC write shows up as exactly one more host MIDI count on the device.
        EXPECT_EQ(device->HostMidiCount() - hostBefore, 1u);
        // Pins close inside the scope, so unplugging and the balanced-unload check run with no
        // stream open.
        pins.CloseAll();
    }
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// A 64 KB system-exclusive message in one write, with block writes slow
// enough that the bus driver's ring fills: the unit gets it once and in
// order, and what the port did not take is offered again only as the clock
// moves on.
TEST(WdmMidiEndToEnd, ALongSystemExclusiveArrivesOnceAndInOrderThroughAFullRing)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    // A response latency of 3 slows each block write, so the bus driver's ring fills partway
    // through the message.
    dm.mMachine.Bus().Responses().SetLatency(3);
    // 65536 bytes: 0xF0, then 65534 data bytes, then 0xF7.
    std::vector<uint8_t> message(65536);
    message.front() = 0xF0;
    for (size_t i = 1; i + 1 < message.size(); ++i) {
        // Masking with 0x7F keeps every data byte below 0x80, so none is taken as a status; for i
        // = 19, 133 & 0x7F is 5.
        message[i] = uint8_t(i * 7 & 0x7F);
    }
    message.back() = 0xF7;
    // Three bytes an event; the end byte starts an event of its own.
    std::vector<uint32_t> expected;
    // 65536 = 3 * 21845 + 1, so i runs from 0 to 65532 in steps of 3, giving 21845 events with
    // header 0x04 over bytes 0 to 65534; byte 65535, the 0xF7, is left over.
    for (size_t i = 0; i + 3 < message.size(); i += 3) {
        expected.push_back(0x04000000u | uint32_t(message[i]) << 16 | uint32_t(message[i + 1]) << 8 | message[i + 2]);
    }
    expected.push_back(0x05F70000u);
    {
        portcls::TestMidiPins pins;
        const int midi1 = pins.Open(dm.Child(unit), u"Midi1", false);
        ASSERT_GE(midi1, 0);
        // Only events added after this point are counted and compared.
        const size_t before = unit.MidiOutput().Cable(0).size();
        const sim::Cycles start = clock.Now();
        pins.Write(midi1, message);
        // Waits up to ten simulated seconds for at least the expected number of new events; the
        // assertion fails if time runs out first.
        ASSERT_TRUE(clock.RunUntil([&] { return unit.MidiOutput().Cable(0).size() >= before + expected.size(); },
                                   sim::kCyclesPerSecond * 10));
        // A further hundredth of a second gives any duplicate event time to arrive before the log
        // is compared.
        clock.RunFor(sim::kCyclesPerSecond / 100);
        const sim::MidiOutputLog log = unit.MidiOutput();
        // The four-iterator std::equal also requires equal lengths, so an extra or missing event
        // fails as well as a reordered one.
        EXPECT_TRUE(std::equal(log.Cable(0).begin() + long(before), log.Cable(0).end(), expected.begin(), expected.end()));
        const portcls::TestMidiPins::Counts counts = pins.GetCounts(midi1);
        // Every byte of the single write is counted out exactly once.
        EXPECT_EQ(counts.bytesOut, message.size());
        EXPECT_GT(counts.shortOffers, 0u); // the ring did fill
        // Offers are bounded by elapsed cycles plus one, so a refused remainder is not offered
        // again without the clock moving.
        EXPECT_LE(counts.offers, clock.Now() - start + 1); // at most one offer a cycle
        EXPECT_EQ(pins.Queued(midi1), 0u);
        pins.CloseAll();
    }
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// Each port's capture pin on a unit's device; -1 where it did not open.
struct CapturePins {
    // kNames and kCables are parallel: index p pairs a port name with the cable its events arrive
    // on, so MidiC is cable 4 and MidiVP2 is cable 6.
    static constexpr const char16_t* kNames[] = {u"Midi1", u"Midi2", u"MidiC", u"MidiVP1", u"MidiVP2"};
    static constexpr uint32_t kCables[] = {0, 1, 4, 5, 6};
    // Filled by OpenCapture; callers assert each entry is non-negative before using it.
    int pin[5] = {-1, -1, -1, -1, -1};
};

// Opens all five ports as capture pins (last argument true) on one child and moves each to RUN.
CapturePins OpenCapture(portcls::TestMidiPins& pins, kernel::DeviceObject* child)
{
    CapturePins opened;
    for (size_t p = 0; p < 5; ++p) {
        opened.pin[p] = pins.Open(child, CapturePins::kNames[p], true);
        pins.SetState(opened.pin[p], portcls::KSSTATE_RUN);
    }
    return opened;
}

TEST(WdmMidiEndToEnd, EachUnitsCablesReachItsOwnCapturePins)
{
    sim::Unit main(sim::MainUnitIdentity(wdmtest::kMainGuid));
    sim::Unit expansion(sim::ExpansionUnitIdentity(wdmtest::kExpansionGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(expansion), nullptr);
    // One message per cable, the byte after the status telling the unit
    // apart; cables 2, 3 and 7 have no port.
    struct Sent {
        uint32_t cable;
        uint32_t event;
        std::vector<uint8_t> bytes;
    };
    // Empty byte lists mark events that no pin may capture. Cable 5's 0xF8 is a single byte, so
    // the expansion's variant of it is unchanged.
    const Sent sent[] = {{0, 0x09903C40, {0x90, 0x3C, 0x40}}, {1, 0x0CC00500, {0xC0, 0x05}},
                         {2, 0x09913C40, {}},                 {3, 0x09923C40, {}},
                         {4, 0x0BB01020, {0xB0, 0x10, 0x20}}, {5, 0x0FF80000, {0xF8}},
                         {6, 0x0EE00040, {0xE0, 0x00, 0x40}}, {7, 0x09973C40, {}}};
    {
        portcls::TestMidiPins pins;
        const CapturePins onMain = OpenCapture(pins, dm.Child(main));
        const CapturePins onExpansion = OpenCapture(pins, dm.Child(expansion));
        for (int pin : onMain.pin) {
            ASSERT_GE(pin, 0);
        }
        for (int pin : onExpansion.pin) {
            ASSERT_GE(pin, 0);
        }
        std::vector<uint32_t> fromMain, fromExpansion;
        for (const Sent& s : sent) {
            // The cable goes in the top nibble over a header and bytes already in s.event; cable 4
            // gives 0x4BB01020.
            fromMain.push_back(s.cable << 28 | s.event);
            // The expansion unit's: the same with the data byte one higher.
            fromExpansion.push_back(s.cable << 28 | (s.event + (s.bytes.size() > 1 ? 0x100 : 0)));
        }
        // Until the receive addresses and the enables reached the units.
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
        // Each unit sends its whole set at once, and each send must complete.
        ASSERT_EQ(main.SendMidi(fromMain), sim::BusStatus::Complete);
        ASSERT_EQ(expansion.SendMidi(fromExpansion), sim::BusStatus::Complete);
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 100);
        // For each pin, the expected bytes are those of the one sent entry on the pin's cable;
        // cables 2, 3 and 7 map to no pin.
        for (size_t p = 0; p < 5; ++p) {
            std::vector<uint8_t> expected;
            for (const Sent& s : sent) {
                if (s.cable == CapturePins::kCables[p]) {
                    expected = s.bytes;
                }
            }
            // The main unit's pin must hold exactly the original bytes, so events from the
            // expansion landing here would fail.
            EXPECT_EQ(pins.Captured(onMain.pin[p]), expected) << p;
            if (expected.size() > 1) {
                // Mirrors the 0x100 added to the expansion's event.
                ++expected[1];
            }
            EXPECT_EQ(pins.Captured(onExpansion.pin[p]), expected) << p;
        }
        pins.CloseAll();
    }
    // The streamed front() is evaluated only when the expectation fails, that is, when the
    // verifier holds at least one message.
    EXPECT_TRUE(dm.mVerifier.mMessages.empty()) << dm.mVerifier.mMessages.front();
    dm.mMachine.UnplugUnit(expansion);
    dm.mMachine.UnplugUnit(main);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// The expansion unit's surface talks to the host on cable 4 from its status
// writes: its answer reaches that unit's "MidiC" capture pin.
TEST(WdmMidiEndToEnd, AnExpansionSurfaceReachesItsMidiCCapturePin)
{
    sim::Unit main(sim::MainUnitIdentity(wdmtest::kMainGuid));
    sim::Unit expansion(sim::ExpansionUnitIdentity(wdmtest::kExpansionGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(expansion), nullptr);
    {
        portcls::TestMidiPins pins;
        // The capture pin is on the expansion unit's child, not the main unit's.
        const int midiC = pins.Open(dm.Child(expansion), u"MidiC", true);
        ASSERT_GE(midiC, 0);
        pins.SetState(midiC, portcls::KSSTATE_RUN);
        // A tenth of a second passes before the baseline is taken.
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
        // Only bytes captured after the surface is touched count.
        const size_t before = pins.Captured(midiC).size();
        // Touching and then moving fader 0 must produce new bytes on this pin within the next
        // tenth of a second.
        expansion.Touch(0, true);
        expansion.MoveFader(0, 0x2000);
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
        EXPECT_GT(pins.Captured(midiC).size(), before);
        pins.CloseAll();
    }
    EXPECT_TRUE(dm.mVerifier.mMessages.empty()) << dm.mVerifier.mMessages.front();
    dm.mMachine.UnplugUnit(expansion);
    dm.mMachine.UnplugUnit(main);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// A MIDI miniport with Midi1's pins that answers the intersection itself,
// marking its format, and keeps the format each stream was opened with.
class IntersectingMidiMiniport final : public portcls::IMiniportMidi, public portcls::IMiniportMidiStream {
public:
    // Written into SampleSize of the intersected format, so the test can tell this miniport's
    // answer from Port Class's default.
    static constexpr uint32_t kMark = 0x5A;

    explicit IntersectingMidiMiniport(const portcls::PCFILTER_DESCRIPTOR* description) : mDescription(description) {}

    // Answers only IMiniportMidi and IUnknown, both through the IMiniportMidi base, and adds a
    // reference on a hit.
    kernel::NTSTATUS QueryInterface(const kernel::GUID& iid, void** out) override
    {
        *out = iid == portcls::IID_IMiniportMidi || iid == portcls::IID_IUnknown ? static_cast<portcls::IMiniportMidi*>(this) : nullptr;
        return *out != nullptr ? (AddRef(), kernel::STATUS_SUCCESS) : kernel::STATUS_INVALID_PARAMETER;
    }
    // Plain counters: nothing is freed at zero, and the test checks the count returns to its
    // initial 1.
    uint32_t AddRef() override { return ++mRefs; }
    uint32_t Release() override { return --mRefs; }
    kernel::NTSTATUS GetDescription(const portcls::PCFILTER_DESCRIPTOR** description) override
    {
        *description = mDescription;
        return kernel::STATUS_SUCCESS;
    }
    // Ignores the pin id and the client's range and builds the result from its own range.
    // resultLength is set first, so a zero-length probe learns the needed size and gets
    // STATUS_BUFFER_OVERFLOW.
    kernel::NTSTATUS DataRangeIntersection(uint32_t, const portcls::KSDATARANGE*, const portcls::KSDATARANGE* mine, uint32_t outputLength,
                                           void* result, uint32_t* resultLength) override
    {
        *resultLength = sizeof(portcls::KSDATAFORMAT);
        if (outputLength == 0) {
            return kernel::STATUS_BUFFER_OVERFLOW;
        }
        // The range is copied as a format, its size set to a format's, and marked.
        portcls::KSDATAFORMAT format = *mine;
        format.FormatSize = sizeof format;
        format.SampleSize = kMark;
        std::memcpy(result, &format, sizeof format);
        return kernel::STATUS_SUCCESS;
    }
    kernel::NTSTATUS Init(portcls::IUnknown*, portcls::IResourceList*, portcls::IPortMidi*, portcls::IServiceGroup** group) override
    {
        *group = nullptr;
        return kernel::STATUS_SUCCESS;
    }
    void Service() override {}
    // Records the SampleSize of the format the stream was opened with and returns this object as
    // the stream, adding a reference that the count check after unplug expects to be given back.
    kernel::NTSTATUS NewStream(portcls::IMiniportMidiStream** stream, portcls::IUnknown*, kernel::PoolType, uint32_t, bool,
                               const portcls::KSDATAFORMAT* format, portcls::IServiceGroup** group) override
    {
        mOpenedWith = format->SampleSize;
        *group = nullptr;
        *stream = this;
        AddRef();
        return kernel::STATUS_SUCCESS;
    }
    kernel::NTSTATUS SetFormat(const portcls::KSDATAFORMAT*) override { return kernel::STATUS_SUCCESS; }
    kernel::NTSTATUS SetState(portcls::KSSTATE) override { return kernel::STATUS_SUCCESS; }
    // Capture yields nothing; render accepts every byte.
    kernel::NTSTATUS Read(void*, uint32_t, uint32_t* count) override { return *count = 0, kernel::STATUS_SUCCESS; }
    kernel::NTSTATUS Write(const void*, uint32_t length, uint32_t* count) override { return *count = length, kernel::STATUS_SUCCESS; }

    const portcls::PCFILTER_DESCRIPTOR* const mDescription;
    // Starts at 1 for the test's own ownership.
    uint32_t mRefs = 1;
    uint32_t mOpenedWith = 0;
};

TEST(WdmMidiPins, APinOpensWithTheFormatOfTheMiniportsOwnIntersection)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    // Gives the miniport the same pin description as Midi1.
    IntersectingMidiMiniport miniport(portcls::TestAudioEngine::Description(child, u"Midi1"));
    portcls::IPort* port = nullptr;
    ASSERT_EQ(portcls::PcNewPort(&port, portcls::CLSID_PortMidi), kernel::STATUS_SUCCESS);
    portcls::IResourceList* resources = portcls::NewEmptyResourceList();
    ASSERT_EQ(port->Init(dm.Adapter(unit)->Device(), nullptr, static_cast<portcls::IMiniportMidi*>(&miniport), nullptr, resources),
              kernel::STATUS_SUCCESS);
    // Registered under a new name on the unit's adapter, so the pin can be opened by that name.
    ASSERT_EQ(portcls::PcRegisterSubdevice(dm.Adapter(unit)->Device(), u"Intersecting", port), kernel::STATUS_SUCCESS);
    // The local references are dropped once the port is registered.
    port->Release();
    resources->Release();
    {
        portcls::TestMidiPins pins;
        ASSERT_GE(pins.Open(child, u"Intersecting", false), 0);
        // Only this miniport's intersection puts kMark in SampleSize, so seeing it shows the pin
        // opened with the miniport's format.
        EXPECT_EQ(miniport.mOpenedWith, IntersectingMidiMiniport::kMark);
        pins.CloseAll();
    }
    dm.mMachine.UnplugUnit(unit);
    // After unplug, every reference taken on the miniport has been released, leaving the initial
    // 1.
    EXPECT_EQ(miniport.mRefs, 1u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
