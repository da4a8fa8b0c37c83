/*
 * Exercises MIDI in both directions between the host side and simulated units on a test platform.
 * ToTheUnit queues a chord, a controller sweep and one surface note with scheduled completions,
 * runs the clock until the out queue drains, and checks which cable each event played on.
 * FromTheUnits injects events from the main unit and compares what the host received. If an
 * expansion unit is present, it also injects status words from it and checks how they were packed.
 * ExchangeMidi runs both halves and ORs their results.
 */
#include "rig/MidiExchange.h"

#include "busdriver/core/MidiEvent.h"
#include "protocol/NtStatus.h"
#include "protocol/UnitRegisters.h"

#include <vector>

namespace rig {

namespace {

using coretest::TestPlatformDevice;

// A round trip of a block write on the bus, as the rig's machine runs it.
constexpr sim::Cycles kWriteLatency = 1;

// Counts block writes into the MIDI out window in the unit's access log; each matching access adds
// its bool as 0 or 1.
size_t BlockWrites(const sim::Unit& unit)
{
    size_t blocks = 0;
    for (const sim::UnitAccess& access : unit.Accesses()) {
        blocks += access.mKind == sim::UnitAccess::Kind::BlockWrite && access.mOffset == protocol::kMidiOutWindow;
    }
    return blocks;
}

void PrintEvents(std::FILE* out, const char* label, const std::vector<uint32_t>& events)
{
    std::fprintf(out, "  %s:", label);
    for (uint32_t event : events) {
        std::fprintf(out, " %08X", event);
    }
    std::fprintf(out, "%s\n", events.empty() ? " none" : "");
}

int ToTheUnit(std::FILE* out, coretest::CoreMachine& machine, TestPlatformDevice& main)
{
    // Completions arrive kWriteLatency cycles after each block write rather than immediately, so
    // draining the queue depends on the clock advancing.
    main.Completions().SetMode(sim::DeliveryMode::Scheduled);
    main.Completions().SetLatency(kWriteLatency);
    // The block count is taken before sending so the printed figure covers only these events.
    const size_t blocksBefore = BlockWrites(main.SimUnit());

    // A chord and a controller sweep on cables 0 and 1, a note for the
    // surface on cable 4.
    uint32_t sent = 0;
    for (uint8_t note : {0x3C, 0x40, 0x43}) {
        sent += main.SendMIDIEvent(0x09, 0x90, note, 0x64) == protocol::kStatusSuccess;
    }
    for (uint8_t value = 0; value < 40; ++value) {
        sent += main.SendMIDIEvent(0x1B, 0xB1, 0x07, value) == protocol::kStatusSuccess;
    }
    sent += main.SendMIDIEvent(0x49, 0x90, 0x5E, 0x7F) == protocol::kStatusSuccess;
    // Runs until the driver's out queue is empty, for at most one second of virtual time.
    machine.mClock.RunUntil([&] { return main.MidiOutQueued() == 0; }, sim::kCyclesPerSecond);

    const sim::MidiOutputLog played = main.SimUnit().MidiOutput();
    std::fprintf(out, "MIDI to the main unit: %u events accepted, %zu played in %zu blocks; cable 0: %zu, "
                      "cable 1: %zu, to the surface: %u\n",
                 sent, played.All().size(), BlockWrites(main.SimUnit()) - blocksBefore, played.Cable(0).size(),
                 played.Cable(1).size(), main.HostMidiCount());
    PrintEvents(out, "cable 0 played", played.Cable(0));
    // The check expects 3 events on cable 0, all 40 on cable 1, and nothing played on cable 4,
    // with the cable 4 note counted once as host MIDI for the surface.
    return played.Cable(0).size() == 3 && played.Cable(1).size() == 40 && played.Cable(4).empty() &&
                   main.HostMidiCount() == 1
               ? 0
               : 1;
}

int FromTheUnits(std::FILE* out, TestPlatformDevice& main, TestPlatformDevice* expansion)
{
    const std::vector<uint32_t> keys = {
        core::ConstructMIDIEvent(0, 0x90, 0x3C, 0x50, nullptr),
        core::ConstructMIDIEvent(0, 0x80, 0x3C, 0x00, nullptr),
        core::ConstructMIDIEvent(1, 0xE0, 0x00, 0x40, nullptr),
    };
    main.SimUnit().SendMidi(keys);
    const std::vector<core::MIDIEvent> received = main.HostMidi();
    std::fprintf(out, "MIDI from the main unit: %zu events sent, %zu reached the host\n", keys.size(),
                 received.size());
    PrintEvents(out, "received", received);
    // Equality is exact and ordered: the host must receive the three events unchanged and in
    // sending order.
    int failed = received == keys ? 0 : 1;

    if (expansion != nullptr) {
        expansion->SimUnit().SendStatus({{0, 0x0102}, {1, 0x0304}, {9, 0x7FFF}});
        std::fprintf(out, "status from the expansion unit: word 0 0x%08X, word 4 0x%08X\n",
                     expansion->UnitStatusWord(0), expansion->UnitStatusWord(4));
        // The check expects values 0x0102 at index 0 and 0x0304 at index 1 packed as the low and
        // high halves of word 0, and 0x7FFF at index 9 as the high half of word 4.
        failed |= expansion->UnitStatusWord(0) == 0x03040102u && expansion->UnitStatusWord(4) == 0x7FFF0000u ? 0 : 1;
    }
    return failed;
}

} // namespace

int ExchangeMidi(std::FILE* out, coretest::CoreMachine& machine, TestPlatformDevice& main,
                 TestPlatformDevice* expansion)
{
    std::fprintf(out, "\n");
    // The bitwise OR evaluates both halves, so the receive direction runs even when the send
    // direction failed.
    return ToTheUnit(out, machine, main) | FromTheUnits(out, main, expansion);
}

} // namespace rig
