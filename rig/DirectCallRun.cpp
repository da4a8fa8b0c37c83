/*
 * Runs a direct-call client on the main unit beside an ASIO host and checks what reached the unit
 * and the client. RunDirectCallClient attaches, prints the device's facts and opens and starts the
 * client's rings with a signal plan. It then runs a host that shares device output 0 and
 * classifies what the unit played: output 1 must carry only the client's pattern, output 0 mostly
 * the saturated sum of host and client. MIDI is then exchanged both ways. UnplugUnderTheClient
 * needs the earlier run, since it reads the registry through gKeyPath, which that run sets. It
 * checks that the four values read zero while the object still answers, and that exactly one stop
 * event arrived.
 */
#include "rig/DirectCallRun.h"

#include "rig/AsioHostRun.h"

#include "busdriver/core/MidiEvent.h"
#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/NarrowText.h"
#include "rig/PrintfNumbers.h"
#include "sim/StreamPacketFormat.h"

#include <bit>
#include <cstring>
#include <string>

namespace rig {

namespace {

// How long the ASIO host runs beside the client.
constexpr uint32_t kClientSeconds = 2;
// On output 0: the host's signal (channel mark 0x80, negative) plus this
// stays below the smallest sample, so the unit hears the saturated sum.
constexpr uint32_t kLoudNegative = 0xA0000000;
// The smallest 32-bit two's-complement sample, to which the sum of the host's and the client's
// loud sample clamps.
constexpr uint32_t kSaturatedLow = 0x80000000;
// One client frame in this many is this small positive sample instead, whose
// sum with the host's stays in range.
constexpr uint64_t kQuietEvery = 1024;
constexpr uint32_t kQuietPositive = 0x10000000;
// The four registry values that must all read 0 at surprise removal.
const char16_t* const kValues[] = {protocol::kValueEntryLow, protocol::kValueEntryHigh, protocol::kValueDeviceLow,
                                   protocol::kValueDeviceHigh};

// Empty for 0, so Joined drops that part; Count(3, "x") gives "3 x".
std::string Count(uint64_t n, const char* what) { return n == 0 ? "" : std::to_string(n) + " " + what; }

// Adds " and " only when both parts are present.
std::string Joined(const std::string& a, const std::string& b) { return a.empty() || b.empty() ? a + b : a + " and " + b; }

// Output 1 carries the client alone: what is not its signal is silence
// before the first period reached the unit and after the stop.
std::string UncountedText(const std::vector<uint32_t>& samples, uint64_t counted)
{
    if (samples.size() == counted) {
        return "";
    }
    // Leading zeros count as before the first period. The after loop stops where before ends, so
    // an all-zero run is never counted twice.
    size_t before = 0;
    while (before < samples.size() && samples[before] == 0) {
        ++before;
    }
    size_t after = 0;
    while (before + after < samples.size() && samples[samples.size() - 1 - after] == 0) {
        ++after;
    }
    // For example, 100 samples, 90 counted, 6 before and 4 after leave 0 others, and the text
    // reads "the other 10: 6 silent before the first period and 4 silent after the stop". When one
    // part alone makes up the total, the total is left out: "the other 10 silent before the first
    // period".
    const uint64_t others = samples.size() - counted - before - after;
    const std::string parts = Joined(Joined(Count(before, "silent before the first period"), Count(after, "silent after the stop")),
                                     Count(others, "NOT accounted for"));
    const uint64_t other = samples.size() - counted;
    return "; the other " + (other == before || other == after || other == others ? parts : std::to_string(other) + ": " + parts);
}

// Output 0, where the host's samples and the client's meet.
struct SharedOutput {
    // Samples equal to kSaturatedLow.
    uint64_t mSaturated = 0;
    uint64_t mSums = 0; // in range: the host's plus kQuietPositive
    // The first in-range sum, kept as the printed example.
    uint32_t mSum = 0;
    // Zero samples before the host's first sample.
    uint64_t mSilentBefore = 0;
    uint64_t mLeftovers = 0; // the client's, over what an earlier stream left in the buffer, before the host's first
    uint32_t mLeftover = 0;
    // Samples after the host's first that are neither saturated nor a sum.
    uint64_t mOthers = 0;
};

SharedOutput Classify(const std::vector<uint32_t>& samples)
{
    SharedOutput o;
    bool hostSeen = false;
    for (uint32_t sample : samples) {
        // A sample is a sum when taking kQuietPositive off it leaves a host pattern sample.
        // hostSeen latches on the first saturated or summed sample. Before that, zeros count as
        // silence and anything else as a leftover.
        const bool sum = sim::PatternChannel(sample - kQuietPositive) == kHostSignal;
        hostSeen = hostSeen || sample == kSaturatedLow || sum;
        if (sample == kSaturatedLow) {
            ++o.mSaturated;
        } else if (sum) {
            // mSums++ == 0 is true only for the first sum, so mSum keeps that one.
            o.mSum = o.mSums++ == 0 ? sample : o.mSum;
        } else if (!hostSeen && sample == 0) {
            ++o.mSilentBefore;
        } else if (!hostSeen) {
            o.mLeftover = o.mLeftovers++ == 0 ? sample : o.mLeftover;
        } else {
            ++o.mOthers;
        }
    }
    return o;
}

uint32_t RateFlagOf(uint32_t hz)
{
    // Any rate other than 48000, 88200 or 96000 takes the 44100 flag.
    switch (hz) {
    case 48000:
        return protocol::kRateFlag48000;
    case 88200:
        return protocol::kRateFlag88200;
    case 96000:
        return protocol::kRateFlag96000;
    default:
        return protocol::kRateFlag44100;
    }
}

// Set by RunDirectCallClient, read by ValueAt during the unplug.
std::u16string gKeyPath;

// Returns 0 when the value is missing or not four bytes long, so a deleted value also reads 0.
uint32_t ValueAt(kernel::Kernel& k, const char16_t* name)
{
    const auto value = k.GetRegistry().Read(gKeyPath, name);
    uint32_t word = 0;
    if (value && value->data.size() == 4) {
        std::memcpy(&word, value->data.data(), 4);
    }
    return word;
}

uint32_t FramesAnswered(directcall::DirectCallClient& client)
{
    // Zero-filled, so a command that writes nothing yields 0, and a nonzero answer shows the
    // object answered.
    uint8_t frames[protocol::kBufferFramesBytes] = {};
    client.Interface()->ExecuteCommand(protocol::DCI_GET_BUFFER_FRAMES, 0, frames);
    uint32_t value;
    std::memcpy(&value, frames + protocol::kBufferFramesAt, 4);
    return value;
}

int ExchangeMidi(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client)
{
    const std::vector<uint32_t> fromUnit = {core::MakeMIDIEvent(0, 9, 0x90, 0x3C, 0x64), core::MakeMIDIEvent(1, 0xB, 0xB1, 0x07, 0x50),
                                            core::MakeMIDIEvent(0, 8, 0x80, 0x3C, 0x00)};
    const bool sent = rig.mMainUnit.SendMidi(fromUnit).has_value();
    const std::vector<std::array<uint8_t, 4>> toUnit = {{0x00, 0x90, 0x40, 0x7F}, {0x10, 0xC1, 0x05, 0x00}, {0x00, 0xF0, 0x7D, 0x01},
                                                        {0x00, 0x02, 0xF7, 0x00}, {0x00, 0x80, 0x40, 0x00}};
    // The count before sending, so only events added by this exchange are counted.
    const size_t before = rig.mMainUnit.MidiOutput().All().size();
    const uint32_t counted = client.SendMidi(toUnit);
    // 50 ms of clock lets the packets travel in both directions.
    rig.Clock().RunFor(sim::CyclesFromMilliseconds(50));
    const auto received = client.MidiIn();
    const size_t reached = rig.mMainUnit.MidiOutput().All().size() - before;
    std::fprintf(out, "  MIDI from the unit: %zu events sent, %zu packets reached the client:", fromUnit.size(), received.size());
    for (const auto& packet : received) {
        std::fprintf(out, " [%02X %02X %02X %02X]", packet[0], packet[1], packet[2], packet[3]);
    }
    std::fprintf(out, "\n  MIDI to the unit: %zu packets, %u counted, %zu events reached the unit's MIDI out\n", toUnit.size(), counted,
                 reached);
    // Passes only if all three events reached the client and all five packets were counted and
    // reached the unit's MIDI out.
    return sent && received.size() == fromUnit.size() && counted == toUnit.size() && reached == toUnit.size() ? 0 : 1;
}

} // namespace

int RunDirectCallClient(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client, const std::u16string& asioPath)
{
    std::fprintf(out, "\ndirect-call client (kernel code outside the package) on the main unit:\n");
    kernel::Kernel& k = rig.Machine().Kernel();
    // Without an interface nothing else can run, and gKeyPath stays unset.
    if (!client.Attach(rig.Machine().UnitDevice(rig.mMainUnit))) {
        std::fprintf(out, "  no direct-call interface found\n");
        return 1;
    }
    gKeyPath = k.GetDeviceInterfaces().KeyPath(client.Link());
    const directcall::DeviceFacts& facts = client.Facts();
    std::fprintf(out, "  interface class %s, entry 0x%016llX, device 0x%016llX (joined from the four values)\n",
                 kernel::Narrow(kernel::GuidText(std::bit_cast<kernel::GUID>(protocol::GUID_DirectCallInterface))).c_str(), U(client.EntryAddress()),
                 U(client.DeviceAddress()));
    std::fprintf(out, "  version 0x%X, \"%s\": %u outputs, %u inputs, %u frames a period, MIDI ports \"%s\" and \"%s\"\n", facts.mVersion,
                 facts.mName.c_str(), facts.mOutputs, facts.mInputs, facts.mBufferFrames, facts.mMidiIn.c_str(), facts.mMidiOut.c_str());
    std::fprintf(out, "  channels:");
    for (const std::string& name : facts.mInputNames) {
        std::fprintf(out, " in \"%s\"", name.c_str());
    }
    for (const std::string& name : facts.mOutputNames) {
        std::fprintf(out, " out \"%s\"", name.c_str());
    }
    std::fprintf(out, "\n");

    directcall::ClientPlan plan;
    // The rate flag follows the sample rate stored in the main unit's device settings.
    plan.mRateFlags = RateFlagOf(rig.Device(rig.mMainUnit)->StoredSettings().mSampleRate);
    plan.mSignal = [](uint32_t output, uint64_t frame) {
        if (output == 0) {
            // Output 0 gets kLoudNegative except on frames where frame % 1024 == 512; for example,
            // frame 512 gets kQuietPositive and frame 513 kLoudNegative. Other outputs get the
            // client's pattern, tagged with the device output.
            return frame % kQuietEvery == kQuietEvery / 2 ? kQuietPositive : kLoudNegative;
        }
        return sim::PatternSample(directcall::kClientSignal | protocol::DeviceOutputOf(output), frame);
    };
    const bool opened = client.Open(plan);
    std::fprintf(out, "  rings of 32 KB for outputs 0-1 and inputs 0-1: %s; audio and MIDI started\n", opened ? "open" : "NOT all open");
    client.Start();

    sim::UnitPlaybackStream::ChannelSamples played;
    AsioHostChannels channels;
    // The host maps only output 0, shared with the client, and inputs 0 and 1. played collects
    // what the unit played on each output.
    channels.mOutputs = {0};
    channels.mInputs = {0, 1};
    channels.mOutputsShared = true;
    channels.mPlayed = &played;
    std::fprintf(out, "  an ASIO host process maps device output 0 beside it for %u s:\n", kClientSeconds);
    int failed = RunAsioHost(out, k, rig.Clock(), rig.mMainUnit, asioPath, kClientSeconds, channels);
    failed |= opened ? 0 : 1;

    directcall::SignalCheck own;
    // Output 1 carries the client alone, so each of its samples is checked against the client's
    // pattern for that output.
    for (uint32_t sample : played[1]) {
        own.Take(directcall::kClientSignal | 1, sample);
    }
    const SharedOutput shared = Classify(played[0]);
    std::fprintf(out, "  client: %llu periods, %llu frames written\n", U(client.Periods()), U(client.FramesWritten()));
    std::fprintf(out, "  output 1 at the unit: %llu of %zu samples carry the client's signal, %llu breaks%s\n", U(own.mSamples),
                 played[1].size(), U(own.mBreaks), UncountedText(played[1], own.mSamples).c_str());
    std::fprintf(out, "  output 0 at the unit, of %zu samples:\n", played[0].size());
    std::fprintf(out, "    %llu the saturated sum 0x%08X of the host's sample and the client's 0x%08X\n", U(shared.mSaturated), kSaturatedLow,
                 kLoudNegative);
    std::fprintf(out, "    %llu (one client frame in %llu) a sum in range, e.g. host 0x%08X + client 0x%08X = 0x%08X\n", U(shared.mSums),
                 U(kQuietEvery), shared.mSum - kQuietPositive, kQuietPositive, shared.mSum);
    if (shared.mSilentBefore + shared.mLeftovers != 0) {
        std::fprintf(out, "    before the host's first sample: %llu silent, then %llu of the client's over what an earlier stream left in "
                          "the buffer (e.g. 0x%08X = 0x%08X + 0x%08X)\n",
                     U(shared.mSilentBefore), U(shared.mLeftovers), shared.mLeftover, kLoudNegative, shared.mLeftover - kLoudNegative);
    }
    if (shared.mOthers != 0) {
        std::fprintf(out, "    %llu NOT accounted for\n", U(shared.mOthers));
    }
    // Starts false when there are no input checks at all, so an empty map fails.
    bool inputsIntact = !client.InputChecks().empty();
    for (const auto& [channel, check] : client.InputChecks()) {
        std::fprintf(out, "  input %u in the client's ring: %llu samples of the unit's signal, %llu breaks\n", channel, U(check.mSamples),
                     U(check.mBreaks));
        inputsIntact = inputsIntact && check.mSamples != 0 && check.mBreaks == 0;
    }
    // At least 90% of output 0 must be saturated: saturated * 10 >= size * 9. For example, 96000
    // samples need 86400 saturated.
    const bool outputsIntact = own.mSamples != 0 && own.mBreaks == 0 && shared.mSaturated != 0 &&
                               shared.mSums != 0 && shared.mSaturated * 10 >= played[0].size() * 9;
    failed |= inputsIntact && outputsIntact ? 0 : 1;
    failed |= ExchangeMidi(out, rig, client);
    std::fprintf(out, "direct-call client: %s\n", failed == 0 ? "streamed and exchanged MIDI intact" : "NOT intact");
    return failed;
}

int UnplugUnderTheClient(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client)
{
    kernel::Kernel& k = rig.Machine().Kernel();
    bool zeroed = false;
    uint32_t answeredAtSurprise = 0;
    uint32_t answeredAtEvent = 0;
    bool valuesAtEvent = false;
    // Runs inside the client's event and records whether the object still answers and whether the
    // device value is still set at that moment.
    client.mOnEvent = [&](const directcall::ClientEvent&) {
        answeredAtEvent = FramesAnswered(client);
        valuesAtEvent = ValueAt(k, protocol::kValueDeviceLow) != 0;
    };
    // The callback handed to Unplug requires all four values to read 0 and asks the object for its
    // period size.
    const int failed = rig.Unplug(rig.mMainUnit, "main unit", [&] {
        zeroed = true;
        for (const char16_t* name : kValues) {
            zeroed = zeroed && ValueAt(k, name) == 0;
        }
        answeredAtSurprise = FramesAnswered(client);
    });
    const auto events = client.Events();
    std::fprintf(out, "  direct-call client: at surprise removal the four values %s while the object still answers (%u frames a period)\n",
                 zeroed ? "read 0" : "did NOT read 0", answeredAtSurprise);
    std::fprintf(out, "  direct-call client: %zu event%s at removal: 0x%X, the object still answering (%u frames), the values %s; "
                      "it stopped and closed inside the event\n",
                 events.size(), events.size() == 1 ? "" : "s", events.empty() ? 0 : events[0].mCode, answeredAtEvent,
                 valuesAtEvent ? "still set" : "already zero");
    // Exactly one event, and it must be the stop-using-device code.
    const bool told = events.size() == 1 && events[0].mCode == protocol::kEventStopUsingDevice;
    client.Release();
    std::fprintf(out, "  direct-call client: its reference released\n");
    // Passes only if the unplug went well, the values read 0, the object answered both times and
    // the client was told.
    return failed | (zeroed && answeredAtSurprise != 0 && told && answeredAtEvent != 0 ? 0 : 1);
}

} // namespace rig
