/*
 * Drives the WDM test client bound to each unit's audio child device. ShowAudioChildren prints
 * what Plug and Play and the child report. RunWdmStreams runs a render and a capture stream on the
 * main unit and checks the samples. ExchangeWdmMidi sends a note each way through the expansion
 * unit's child. WatchChildRemovals installs a removal hook that reports, per child, whether its
 * unit's functional device still existed. StopWatchingChildRemovals must follow it to clear the
 * hook and drop the references it took.
 */
#include "rig/WdmClientRun.h"

#include "rig/PlayedCheck.h"
#include "rig/PrintfNumbers.h"
#include "rig/wdmclient/WdmTestPattern.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/NarrowText.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/SystemRequest.h"
#include "protocol/SettingsBlock.h"
#include "protocol/WdmAudioInterface.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rig {

namespace {

using protocol::SettingsBlock;

constexpr uint32_t kRenderIndex = 0;
constexpr uint32_t kCaptureIndex = 8;

// The child's bus information, asked of it as Plug and Play asks.
std::optional<kernel::PNP_BUS_INFORMATION> BusInformation(kernel::DeviceObject* child)
{
    // Gives nothing if no request could be allocated, if the request failed, or if it succeeded
    // without a buffer.
    kernel::Irp* irp = kernel::AllocateSystemRequest(child, kernel::IRP_MJ_PNP, kernel::IRP_MN_QUERY_BUS_INFORMATION);
    if (irp == nullptr) {
        return std::nullopt;
    }
    const kernel::IO_STATUS_BLOCK reply = kernel::SendSystemRequest(child, irp);
    if (!kernel::NT_SUCCESS(reply.Status) || reply.Information == 0) {
        return std::nullopt;
    }
    // On success, Information carries a pool buffer that the caller owns. The record is copied out
    // and the buffer freed here, so the value returned outlives that buffer.
    auto* information = reinterpret_cast<kernel::PNP_BUS_INFORMATION*>(reply.Information);
    const kernel::PNP_BUS_INFORMATION copy = *information;
    child->GetKernel().GetPool().Free(information);
    return copy;
}

// Each child with its unit's functional device object, referenced while watched.
struct WatchedChild {
    // The child's physical device object, matched by address in the removal hook.
    kernel::DeviceObject* mChild;
    // The unit's functional device object. It is referenced so the hook can still query it until
    // StopWatchingChildRemovals drops that reference.
    kernel::DeviceObject* mParent;
    const char* mName;
};
struct Watch {
    std::FILE* mOut = nullptr;
    std::vector<WatchedChild> mChildren;
};
// File-level because the removal hook is a plain function pointer that is handed a context
// pointer; this object is that context.
Watch gWatch;

} // namespace

int ShowAudioChildren(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\naudio child devices (the WDM test client bound to each):\n");
    kernel::PnpManager& pnp = rig.Machine().Kernel().GetPnp();
    int failed = 0;
    for (const auto& [unit, name] : {std::pair<sim::Unit*, const char*>{&rig.mMainUnit, "main unit"},
                                     std::pair<sim::Unit*, const char*>{&rig.mExpansionUnit, "expansion unit"}}) {
        windows::VexaDevice* device = rig.Device(*unit);
        kernel::DeviceObject* child = device != nullptr ? device->AudioChild() : nullptr;
        wdmclient::WdmTestClient* client = rig.WdmClient(*unit);
        // A unit fails if it lacks a child, or if its client is missing or not started. The reason
        // printed is NO CHILD only when the child is missing.
        if (child == nullptr || client == nullptr || !client->Started()) {
            std::fprintf(out, "  %s: %s\n", name, child == nullptr ? "NO CHILD" : "NO STARTED CLIENT");
            failed = 1;
            continue;
        }
        const std::u16string path = pnp.InstancePathOf(child);
        std::string hardwareIds;
        for (const std::u16string& id : pnp.HardwareIdsOf(child)) {
            hardwareIds += (hardwareIds.empty() ? "" : ", ") + kernel::Narrow(id);
        }
        const auto bus = BusInformation(child);
        // The device id is the instance path up to its last backslash. With no backslash, rfind
        // gives npos and the whole path prints.
        std::fprintf(out, "  %s: device id \"%s\", hardware ids \"%s\"\n", name, kernel::Narrow(path.substr(0, path.rfind(u'\\'))).c_str(),
                     hardwareIds.c_str());
        std::fprintf(out, "    instance path %s\n", kernel::Narrow(path).c_str());
        // An unanswered query prints NOT ANSWERED, legacy bus -1 and bus number 0.
        std::fprintf(out, "    bus type %s, legacy bus %d, bus number %u\n",
                     bus ? kernel::Narrow(kernel::GuidText(bus->BusTypeGuid)).c_str() : "NOT ANSWERED", bus ? int(bus->LegacyBusType) : -1,
                     bus ? bus->BusNumber : 0);
        std::fprintf(out, "    configuration %u (%s), period %u frames, rings of %u bytes\n", client->Configuration(),
                     client->Configuration() & protocol::CONFIG_MIDI_ONLY ? "MIDI only" : "audio and MIDI", client->PeriodFrames(),
                     client->RingSize(kRenderIndex, false));
    }
    return failed;
}

int RunWdmStreams(std::FILE* out, RigMachine& rig, uint32_t seconds)
{
    wdmclient::WdmTestClient* client = rig.WdmClient(rig.mMainUnit);
    if (client == nullptr || !client->Started()) {
        std::fprintf(out, "\nWDM streams: no client on the main unit\n");
        return 1;
    }
    // Converter-delay compensation on; outputs 1-2 and the S/PDIF inputs stream always, so the streams start at once.
    rig.SetParameter(offsetof(SettingsBlock, mConverterDelay), 1);
    rig.SetParameter(offsetof(SettingsBlock, mOutputStreamMask), 0x3);
    rig.SetParameter(offsetof(SettingsBlock, mInputStreamMask), 0x30000);
    // Half a second lets the settings reach the unit before the streams open.
    rig.Clock().RunFor(sim::kCyclesPerSecond / 2);

    std::fprintf(out, "\nWDM streams on the main unit for %u s: render on index %u (16-bit stereo), capture on index %u (24-bit stereo)\n",
                 seconds, kRenderIndex, kCaptureIndex);
    // Discards earlier playback, so the take after the run holds only this run's samples.
    rig.mMainUnit.TakePlaybackSamples();
    // Each stream is opened, paused, then run with its format: a sample-width flag ORed with the
    // channel count 2.
    client->Open(kRenderIndex, false);
    client->Open(kCaptureIndex, true);
    client->Pause(kRenderIndex, false);
    client->Pause(kCaptureIndex, true);
    client->Run(kRenderIndex, false, protocol::STREAM_16BIT | 2);
    client->Run(kCaptureIndex, true, protocol::STREAM_24BIT | 2);
    rig.Clock().RunFor(seconds * sim::kCyclesPerSecond);
    // The positions are read while both streams still run, before Stop.
    const uint32_t renderPosition = client->Position(kRenderIndex, false);
    const uint32_t capturePosition = client->Position(kCaptureIndex, true);
    client->Stop(kRenderIndex, false);
    client->Stop(kCaptureIndex, true);

    const wdmclient::StreamCounts render = client->Counts(kRenderIndex, false);
    const wdmclient::StreamCounts capture = client->Counts(kCaptureIndex, true);
    std::fprintf(out, "  render: %llu period callbacks, position %u bytes, %llu frames written ahead into the ring\n", U(render.mCallbacks),
                 renderPosition, U(render.mFrames));
    std::fprintf(out, "  capture: %llu period callbacks, position %u bytes, %llu frames drained, %llu samples out of order\n",
                 U(capture.mCallbacks), capturePosition, U(capture.mFrames), U(capture.mBreaks));
    // Intact needs render callbacks, captured frames with no breaks, and both output channels at
    // the unit carrying the pattern in order.
    bool intact = render.mCallbacks != 0 && capture.mFrames != 0 && capture.mBreaks == 0;
    const auto played = rig.mMainUnit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        PlayedCheck check(wdmclient::PatternFrameMask(16));
        check.Take(played[channel], channel);
        std::fprintf(out, "  output %u at the unit: %llu pattern samples from ring frame %s on, %llu out of order\n", channel,
                     U(check.mSamples), check.mFirstFrame ? std::to_string(*check.mFirstFrame).c_str() : "(none)",
                     U(check.mBreaks));
        intact = intact && check.mSamples != 0 && check.mBreaks == 0;
    }
    std::fprintf(out, "WDM streams: samples %s both ways\n", intact ? "intact" : "NOT intact");
    return intact ? 0 : 1;
}

int ExchangeWdmMidi(std::FILE* out, RigMachine& rig)
{
    wdmclient::WdmTestClient* client = rig.WdmClient(rig.mExpansionUnit);
    wdmclient::WdmTestClient* mainClient = rig.WdmClient(rig.mMainUnit);
    if (client == nullptr || mainClient == nullptr) {
        std::fprintf(out, "\nWDM MIDI: a client is missing\n");
        return 1;
    }
    std::fprintf(out, "\nWDM MIDI through the expansion unit's child (configuration %u):\n", client->Configuration());
    const uint64_t mainBefore = mainClient->MidiIn();
    const size_t outBefore = rig.mExpansionUnit.MidiOutput().Cable(0).size();
    // Note 64 at velocity 100 is the bytes 0x40 and 0x64. So the unit must have played 0x09904064
    // last on cable 0, exactly one event more than before.
    const bool sent = client->SendMidi(0x09, 0x90, 64, 100);
    const uint32_t in = 0x09904010;
    rig.mExpansionUnit.SendMidi({in});
    rig.Clock().RunFor(sim::kCyclesPerSecond / 10);
    const auto played = rig.mExpansionUnit.MidiOutput().Cable(0);
    const bool arrived = played.size() == outBefore + 1 && played.back() == 0x09904064;
    std::fprintf(out, "  note on 64 out on cable 0: %s; the unit played %s\n", sent ? "accepted" : "REFUSED",
                 arrived ? "0x09904064" : "NOTHING");
    std::fprintf(out, "  MIDI in counted by the expansion unit's client: %llu (last 0x%08X); by the main unit's: %llu\n",
                 U(client->MidiIn()), client->LastMidiIn(), U(mainClient->MidiIn() - mainBefore));
    // Passing also needs the main unit's client to have counted nothing new, so MIDI arriving at
    // the expansion unit must not reach the main unit's child.
    return sent && arrived && client->MidiIn() != 0 && client->LastMidiIn() == in && mainClient->MidiIn() == mainBefore ? 0 : 1;
}

void WatchChildRemovals(std::FILE* out, RigMachine& rig)
{
    gWatch.mOut = out;
    for (const auto& [unit, name] : {std::pair<sim::Unit*, const char*>{&rig.mMainUnit, "main unit"},
                                     std::pair<sim::Unit*, const char*>{&rig.mExpansionUnit, "expansion unit"}}) {
        windows::VexaDevice* device = rig.Device(*unit);
        if (device != nullptr && device->AudioChild() != nullptr) {
            // Balanced by one ObDereferenceObject per list entry in StopWatchingChildRemovals.
            kernel::ObReferenceObject(device->SystemDeviceObject());
            gWatch.mChildren.push_back({device->AudioChild(), device->SystemDeviceObject(), name});
        }
    }
    wdmclient::WdmTestClient::sOnRemovalContext = &gWatch;
    wdmclient::WdmTestClient::sOnRemoval = [](kernel::DeviceObject* physical, void* context) {
        auto* watch = static_cast<Watch*>(context);
        // The hook runs for every client removal; a removed child that is not in the list prints
        // nothing.
        for (const WatchedChild& watched : watch->mChildren) {
            if (watched.mChild != physical) {
                continue;
            }
            // The parent counts as still there only if it is not deleted and still has its
            // extension.
            const bool parentThere = !watched.mParent->IsDeleted() && watched.mParent->DeviceExtension != nullptr;
            std::fprintf(watch->mOut, "  the %s's audio child stack goes first: the WDM test client is removed%s\n", watched.mName,
                         parentThere ? " while the functional device is still there" : " AFTER THE FUNCTIONAL DEVICE");
        }
    };
}

void StopWatchingChildRemovals()
{
    // The hook is cleared before the references are released, so no later removal reaches a
    // released parent.
    wdmclient::WdmTestClient::sOnRemoval = nullptr;
    wdmclient::WdmTestClient::sOnRemovalContext = nullptr;
    for (const WatchedChild& watched : gWatch.mChildren) {
        kernel::ObDereferenceObject(watched.mParent);
    }
    // Emptying the watch leaves no stale children for a later WatchChildRemovals.
    gWatch = {};
}

} // namespace rig
