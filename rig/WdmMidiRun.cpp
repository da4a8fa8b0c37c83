/*
 * Checks the main unit's MIDI ports and topology filter through the Port Class test pins.
 * RunWdmMidi opens a capture pin on each port, and a render pin where there are bytes to write. It
 * writes those bytes, has the unit send events on the ports' cables, runs a twentieth of a second
 * and compares each side with fixed expectations. It then closes the pins and asks the topology
 * filter five volume and mute properties; any mismatch makes the result 1.
 */
#include "rig/WdmMidiRun.h"

#include "platform/kernel/NarrowText.h"
#include "platform/portcls/PropertyDispatch.h"
#include "platform/portcls/TestAudioEngine.h"
#include "platform/portcls/TestMidiPins.h"

#include <cstring>
#include <string>
#include <vector>

namespace rig {

namespace {

using portcls::KSSTATE_RUN;

void PrintWords(std::FILE* out, const char* label, const std::vector<uint32_t>& words)
{
    std::fprintf(out, "    %s:", label);
    for (uint32_t word : words) {
        std::fprintf(out, " %08X", word);
    }
    // An empty list prints as "none" after the label.
    std::fprintf(out, "%s\n", words.empty() ? " none" : "");
}

std::string Counted(uint64_t count, const char* what)
{
    // The plural follows the count: 1 gives "1 offer", while 0 and 2 give "0 offers" and "2
    // offers".
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

int ReadTopology(std::FILE* out, kernel::DeviceObject* child)
{
    using namespace portcls;
    struct Ask {
        const char* what;
        uint32_t node, id, verb, valueSize;
    };
    const Ask asks[] = {{"volume node 0, channel 0", 0, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 4},
                        {"volume node 0, range", 0, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_BASICSUPPORT, 72},
                        {"volume node 1", 1, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 4},
                        {"mute node 9, channel 0", 9, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET, 4},
                        {"mute node 13", 13, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET, 4}};
    const std::vector<uint8_t> channel0(4, 0);
    int failed = 0;
    std::fprintf(out, "  topology:\n");
    for (const Ask& ask : asks) {
        const std::vector<uint8_t> request = NodePropertyBytes(KSPROPSETID_Audio, ask.id, ask.verb, ask.node, channel0);
        const PropertyReply reply = TestAudioEngine::Property(child, u"Topology", request, ask.valueSize);
        std::fprintf(out, "    %-26s %s\n", ask.what, PropertyReport(request, reply).c_str());
        // A basic-support reply of the full 72 bytes holds the stepping range from byte 56. Its
        // values are in 1/65536 dB, so -6291456 prints as -96.0 dB.
        if (ask.valueSize == 72 && reply.written == 72) {
            KSPROPERTY_STEPPING_LONG range;
            std::memcpy(&range, reply.value.data() + 56, sizeof range);
            std::fprintf(out, "    %-26s %.1f dB to %.1f dB in %.1f dB steps\n", "", range.SignedMinimum / 65536.0,
                         range.SignedMaximum / 65536.0, range.SteppingDelta / 65536.0);
        }
        // Only nodes 0 and 9 are expected to answer. A node that answers when not expected fails,
        // just as one that is expected to answer and does not.
        const bool answered = ask.node == 0 || ask.node == 9;
        failed |= kernel::NT_SUCCESS(reply.status) != answered ? 1 : 0;
    }
    return failed;
}

} // namespace

int RunWdmMidi(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\nWDM MIDI and topology on the main unit:\n");
    windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    kernel::DeviceObject* child = device != nullptr ? device->AudioChild() : nullptr;
    if (child == nullptr) {
        std::fprintf(out, "  no audio child\n");
        return 1;
    }
    // Each port with what an application writes to it and what the unit
    // sends on its cable.
    struct Port {
        const char16_t* name;
        uint32_t cable;
        std::vector<uint8_t> write;
        std::vector<uint32_t> fromUnit;
        std::vector<uint8_t> expectRead;
        int render = -1;
        int capture = -1;
    };
    Port ports[] = {
        // A note with running status, then a system-exclusive identity request.
        {u"Midi1", 0, {0x90, 0x3C, 0x64, 0x3C, 0x00, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
         {0x09903C64, 0x08803C00}, {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}},
        // A channel volume on channel 2.
        {u"Midi2", 1, {0xB1, 0x07, 0x64}, {0x0CC10500}, {0xC1, 0x05}},
        // A fader position in the surface's native protocol.
        {u"MidiC", 4, {0xE0, 0x00, 0x40}, {0x0BB01020}, {0xB0, 0x10, 0x20}},
        {u"MidiVP1", 5, {}, {0x0FF80000, 0x0FFA0000}, {0xF8, 0xFA}},
        {u"MidiVP2", 6, {}, {0x09954010}, {0x95, 0x40, 0x10}},
    };
    portcls::TestMidiPins pins;
    for (Port& port : ports) {
        // Render pins open only for ports with bytes to write, and every port gets a capture pin.
        // One failed open ends the run.
        if (!port.write.empty()) {
            port.render = pins.Open(child, port.name, false);
        }
        port.capture = pins.Open(child, port.name, true);
        if ((!port.write.empty() && port.render < 0) || port.capture < 0) {
            std::fprintf(out, "  a MIDI pin did not open\n");
            return 1;
        }
        pins.SetState(port.capture, KSSTATE_RUN);
        if (port.render >= 0) {
            pins.SetState(port.render, KSSTATE_RUN);
        }
    }
    // Copies taken before any write, so the differences from them give this run's traffic per
    // cable and on the host side.
    const sim::MidiOutputLog logBefore = rig.mMainUnit.MidiOutput();
    const uint32_t hostBefore = device->HostMidiCount();
    std::vector<uint32_t> fromUnit;
    for (Port& port : ports) {
        if (port.render >= 0) {
            pins.Write(port.render, port.write);
        }
        for (uint32_t event : port.fromUnit) {
            // The port's cable goes in the top four bits, so MidiC's 0x0BB01020 on cable 4 is sent
            // as 0x4BB01020.
            fromUnit.push_back(port.cable << 28 | event);
        }
    }
    // Cable 2 has no port: its event reaches no capture pin.
    fromUnit.push_back(0x29923C40);
    const bool unitSent = rig.mMainUnit.SendMidi(fromUnit).has_value();
    rig.Clock().RunFor(sim::kCyclesPerSecond / 20);
    const sim::MidiOutputLog log = rig.mMainUnit.MidiOutput();
    const uint32_t hostEvents = device->HostMidiCount() - hostBefore;

    int failed = unitSent ? 0 : 1;
    for (const Port& port : ports) {
        // The events this run put on the port's cable, taken as the log's growth since the copy.
        const size_t toUnit = log.Cable(port.cable).size() - logBefore.Cable(port.cable).size();
        std::string outLine = "capture only";
        if (port.render >= 0) {
            const portcls::TestMidiPins::Counts counts = pins.GetCounts(port.render);
            char line[160];
            std::snprintf(line, sizeof line, "%llu bytes in %s, %s to the unit's cable %u",
                          (unsigned long long)counts.bytesOut, Counted(counts.offers, "offer").c_str(), Counted(toUnit, "event").c_str(),
                          port.cable);
            outLine = line;
            // Cable 4's writes are counted as surface-side host events, not as events on the
            // unit's cable.
            if (port.cable == 4) {
                std::snprintf(line, sizeof line, ", %s to the surface side", Counted(hostEvents, "event").c_str());
                outLine += line;
            }
        }
        const std::vector<uint8_t>& read = pins.Captured(port.capture);
        std::fprintf(out, "  %-8s out: %s\n  %-8s in:  %zu bytes read, of %s the unit sent on cable %u\n",
                     kernel::Narrow(port.name).c_str(), outLine.c_str(), "", read.size(), Counted(port.fromUnit.size(), "event").c_str(),
                     port.cable);
        // Each port's captured bytes must match exactly. For example, Midi1's two events read back
        // as 90 3C 64 80 3C 00, and Midi2's 0x0CC10500 reads back as C1 05.
        failed |= read != port.expectRead ? 1 : 0;
    }
    const std::vector<uint32_t>& cable0 = log.Cable(0);
    const std::vector<uint32_t> sent(cable0.begin() + long(logBefore.Cable(0).size()), cable0.end());
    PrintWords(out, "unit's cable 0 received", sent);
    // The running-status write 90 3C 64 3C 00 reaches the unit as 0x09903C64 and 0x09903C00, the
    // second with its status restored. The system-exclusive request follows in two packets.
    const std::vector<uint32_t> expected = {0x09903C64, 0x09903C00, 0x04F07E7F, 0x070601F7};
    const std::vector<uint32_t>& cable1 = log.Cable(1);
    const std::vector<uint32_t> sent1(cable1.begin() + long(logBefore.Cable(1).size()), cable1.end());
    // The run also requires that the unit sent its events, that cable 1 got only the channel
    // volume, that the surface side got exactly one event, and that cable 4 got nothing from the
    // MidiC write.
    failed |= sent != expected || sent1 != std::vector<uint32_t>{0x1BB10764} || hostEvents != 1 ||
                      log.Cable(4).size() != logBefore.Cable(4).size()
                  ? 1
                  : 0;
    pins.CloseAll();
    failed |= ReadTopology(out, child);
    std::fprintf(out, "  WDM MIDI and topology %s\n", failed == 0 ? "as expected" : "FAULTY");
    return failed;
}

} // namespace rig
