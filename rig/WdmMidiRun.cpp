#include "rig/WdmMidiRun.h"

#include "platform/portcls/PropertyDispatch.h"
#include "platform/portcls/TestAudioEngine.h"
#include "platform/portcls/TestMidiPins.h"

#include <cstring>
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
    std::fprintf(out, "%s\n", words.empty() ? " none" : "");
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
        if (ask.valueSize == 72 && reply.written == 72) {
            KSPROPERTY_STEPPING_LONG range;
            std::memcpy(&range, reply.value.data() + 56, sizeof range);
            std::fprintf(out, "    %-26s %.1f dB to %.1f dB in %.1f dB steps\n", "", range.SignedMinimum / 65536.0,
                         range.SignedMaximum / 65536.0, range.SteppingDelta / 65536.0);
        }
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
    portcls::TestMidiPins pins;
    const int midi1Out = pins.Open(child, u"Midi1", false);
    const int midiCOut = pins.Open(child, u"MidiC", false);
    const int midi1In = pins.Open(child, u"Midi1", true);
    const int midiCIn = pins.Open(child, u"MidiC", true);
    const int vp1In = pins.Open(child, u"MidiVP1", true);
    if (midi1Out < 0 || midiCOut < 0 || midi1In < 0 || midiCIn < 0 || vp1In < 0) {
        std::fprintf(out, "  a MIDI pin did not open\n");
        return 1;
    }
    for (int pin : {midi1Out, midiCOut, midi1In, midiCIn, vp1In}) {
        pins.SetState(pin, KSSTATE_RUN);
    }
    const size_t cable0Before = rig.mMainUnit.MidiOutput().Cable(0).size();
    const size_t cable4Before = rig.mMainUnit.MidiOutput().Cable(4).size();
    const uint32_t hostBefore = device->HostMidiCount();
    // A note with running status, then a system-exclusive identity request.
    pins.Write(midi1Out, {0x90, 0x3C, 0x64, 0x3C, 0x00, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    // A fader position in the surface's native protocol.
    pins.Write(midiCOut, {0xE0, 0x00, 0x40});
    rig.Clock().RunFor(sim::kCyclesPerSecond / 20);
    const sim::MidiOutputLog log = rig.mMainUnit.MidiOutput();
    const std::vector<uint32_t>& cable0 = log.Cable(0);
    const std::vector<uint32_t>& cable4 = log.Cable(4);
    const std::vector<uint32_t> sent(cable0.begin() + long(cable0Before), cable0.end());
    const uint32_t hostEvents = device->HostMidiCount() - hostBefore;
    std::fprintf(out, "  %s\n  %s\n", pins.Report(midi1Out).c_str(), pins.Report(midiCOut).c_str());
    PrintWords(out, "unit's cable 0 received", sent);
    std::fprintf(out, "    cable 4: %u events reached the surface side, %zu the unit\n", hostEvents, cable4.size() - cable4Before);
    const std::vector<uint32_t> expected = {0x09903C64, 0x09903C00, 0x04F07E7F, 0x070601F7};
    int failed = sent != expected || hostEvents != 1 || cable4.size() != cable4Before ? 1 : 0;

    // The unit's MIDI inputs reach the capture pins only once the bus driver
    // delivers them outside its range's write lock (a notification under a
    // spin lock is refused); until then the capture pins stay open and idle.
    for (int pin : {midi1In, midiCIn, vp1In}) {
        std::fprintf(out, "  %s\n", pins.Report(pin).c_str());
    }
    pins.CloseAll();
    failed |= ReadTopology(out, child);
    std::fprintf(out, "  WDM MIDI and topology %s\n", failed == 0 ? "as expected" : "FAULTY");
    return failed;
}

} // namespace rig
