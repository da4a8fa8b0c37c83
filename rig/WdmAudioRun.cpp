/*
 * Exercises the VexaWdm Port Class adapter on the rig. ShowWdmSubdevices lists each unit's
 * subdevices, interfaces and connections and has the filter descriptors checked. RunWdmAudio opens
 * a render and a capture wave pin through the test audio engine, runs them in virtual time and
 * checks the samples at both ends. Both return 0 on success and 1 on any failure. RunWdmAudio sets
 * three unit settings and does not put them back.
 */
#include "rig/WdmAudioRun.h"

#include "rig/PlayedCheck.h"

#include "platform/kernel/NarrowText.h"
#include "platform/portcls/PortClsDevice.h"
#include "platform/portcls/TestAudioEngine.h"
#include "protocol/SettingsBlock.h"
#include "rig/PrintfNumbers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rig {

namespace {

using protocol::SettingsBlock;

// A 32-bit capture of unit input `input`: its number above a frame counter.
uint64_t CaptureBreaks(const std::vector<uint32_t>& samples, uint32_t input)
{
    uint64_t breaks = 0;
    std::optional<uint32_t> last;
    for (uint32_t sample : samples) {
        // Zeros before the first real sample are skipped, so a capture that starts late is not
        // counted against it. Once a sample has been seen, a zero counts as a break.
        if (sample == 0 && !last) {
            continue;
        }
        // A break is a wrong input number in the top byte, or a counter that did not step by one.
        // The mask makes the wrap count as a step: for input 16, 0x10FFFFFF then 0x10000000 is in
        // order, while 0x10000005 then 0x10000007 is one break.
        breaks += sample >> 24 != input || (last && ((sample - *last) & 0xFFFFFF) != 1) ? 1 : 0;
        last = sample;
    }
    return breaks;
}

} // namespace

int ShowWdmSubdevices(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\nVexaWdm on the audio child devices:\n");
    int failed = 0;
    for (const auto& [unit, name] : {std::pair<sim::Unit*, const char*>{&rig.mMainUnit, "main unit"},
                                     std::pair<sim::Unit*, const char*>{&rig.mExpansionUnit, "expansion unit"}}) {
        windows::VexaDevice* device = rig.Device(*unit);
        kernel::DeviceObject* child = device != nullptr ? device->AudioChild() : nullptr;
        portcls::PortClsDevice* adapter = child != nullptr ? portcls::PortClsDevice::OnPhysical(child) : nullptr;
        // A missing child, a missing adapter or an adapter not started each fails this unit, and
        // the loop goes on to the other unit.
        if (adapter == nullptr || !adapter->Started()) {
            std::fprintf(out, "  %s: %s\n", name, child == nullptr ? "NO CHILD" : "NO STARTED ADAPTER");
            failed = 1;
            continue;
        }
        std::string names;
        for (const portcls::Subdevice& subdevice : adapter->Subdevices()) {
            names += (names.empty() ? "" : ", ") + kernel::Narrow(subdevice.name);
        }
        std::fprintf(out, "  %s: subdevices %s\n", name, names.c_str());
        std::fprintf(out, "    %zu KSCATEGORY_AUDIO interfaces on the child\n", portcls::TestAudioEngine::Links(child).size());
        for (const portcls::PhysicalConnection& connection : adapter->Connections()) {
            std::fprintf(out, "    connection \"%s\" pin %u -> \"%s\" pin %u\n", kernel::Narrow(connection.from).c_str(), connection.fromPin,
                         kernel::Narrow(connection.to).c_str(), connection.toPin);
        }
        const std::string faults = portcls::TestAudioEngine::CheckFilters(child);
        std::fprintf(out, "    filter descriptors: %s\n", faults.empty() ? "every connection runs from an out to an in" : faults.c_str());
        failed |= faults.empty() ? 0 : 1;
    }
    return failed;
}

int RunWdmAudio(std::FILE* out, RigMachine& rig, uint32_t seconds)
{
    windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    kernel::DeviceObject* child = device != nullptr ? device->AudioChild() : nullptr;
    if (child == nullptr) {
        std::fprintf(out, "\nWDM audio: no child on the main unit\n");
        return 1;
    }
    // Converter-delay compensation on; outputs 1-2 and the S/PDIF inputs stream always, so the pins start at once.
    rig.SetParameter(offsetof(SettingsBlock, mConverterDelay), 1);
    rig.SetParameter(offsetof(SettingsBlock, mOutputStreamMask), 0x3);
    // Bits 16 and 17 of 0x30000 are the inputs checked below; their numbers are what CaptureBreaks
    // expects in each sample's top byte.
    rig.SetParameter(offsetof(SettingsBlock, mInputStreamMask), 0x30000);
    // Half a second of virtual time lets the settings reach the unit before its rate is read for
    // the pin formats.
    rig.Clock().RunFor(sim::kCyclesPerSecond / 2);
    const uint32_t rate = device->Status().mSampleRate;

    std::fprintf(out, "\nWDM audio on the main unit for %u s through the test audio engine, at the unit's %u Hz:\n", seconds, rate);
    portcls::TestAudioEngine engine;
    // Drops samples played before this run, so the take after the run holds only this run's
    // output.
    rig.mMainUnit.TakePlaybackSamples();
    kernel::NTSTATUS renderStatus = 0;
    kernel::NTSTATUS captureStatus = 0;
    const int render = engine.OpenWavePin(child, u"WaveA1", 2, portcls::WaveFormat{rate, 16, 2}, &renderStatus);
    const int capture = engine.OpenWavePin(child, u"WaveC1", 0, portcls::WaveFormat{rate, 32, 2}, &captureStatus);
    if (render < 0 || capture < 0) {
        std::fprintf(out, "  pins NOT OPENED: render 0x%08X, capture 0x%08X\n", unsigned(renderStatus), unsigned(captureStatus));
        return 1;
    }
    engine.SetState(render, portcls::KSSTATE_RUN);
    engine.SetState(capture, portcls::KSSTATE_RUN);
    rig.Clock().RunFor(seconds * sim::kCyclesPerSecond);
    engine.SetState(render, portcls::KSSTATE_STOP);
    engine.SetState(capture, portcls::KSSTATE_STOP);
    std::fprintf(out, "  %s\n  %s\n", engine.Report(render).c_str(), engine.Report(capture).c_str());

    // Intact needs no gaps on either pin, the pattern in order on outputs 0 and 1 at the unit, and
    // a nonempty, in-order capture on both inputs. A single failure anywhere gives "NOT intact".
    bool intact = engine.Counts(render).gaps == 0 && engine.Counts(capture).gaps == 0;
    const auto played = rig.mMainUnit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        // Each played channel is checked against the engine's 16-bit pattern. A channel with no
        // pattern samples fails just as one with breaks does.
        PlayedCheck check(portcls::EnginePatternFrameMask(16));
        check.Take(played[channel], channel);
        std::fprintf(out, "  output %u at the unit: %llu pattern samples from ring frame %s on, %llu out of order\n", channel,
                     U(check.mSamples), check.mFirstFrame ? std::to_string(*check.mFirstFrame).c_str() : "(none)", U(check.mBreaks));
        intact = intact && check.mSamples != 0 && check.mBreaks == 0;
    }
    for (uint32_t k : {0u, 1u}) {
        const std::vector<uint32_t>& samples = engine.Captured(capture, k);
        const uint64_t breaks = CaptureBreaks(samples, 16 + k);
        std::fprintf(out, "  input %u recorded: %zu samples, %llu out of order\n", 16 + k, samples.size(), U(breaks));
        intact = intact && !samples.empty() && breaks == 0;
    }
    engine.CloseAll();
    std::fprintf(out, "WDM audio: %s both ways\n", intact ? "intact" : "NOT intact");
    return intact ? 0 : 1;
}

} // namespace rig
