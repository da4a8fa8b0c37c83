/*
 * Checks the order in which a unit's receive-address registers are written, and that at most one
 * such write is outstanding at a time. Each case plugs in a main or expansion unit with
 * completions queued, drains the plug-in work and clears the unit's access log. It then starts
 * MIDI or resends the addresses and drains completions one at a time, checking after each that at
 * most one address write was added. Finally it compares the writes with the expected registers,
 * paired with values built from the host node and the device's receive addresses.
 */
#include "tests/core/support/CoreMachine.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// The six registers the pump writes; every other access is filtered out.
bool IsAddressRegister(uint32_t offset)
{
    return offset == kRegMidiAddressHigh || offset == kRegMidiAddressLow || offset == kRegMidiEnable ||
           offset == kRegStatusAddressHigh || offset == kRegStatusAddressLow || offset == kRegStatusEnable;
}

// The receive-address writes the unit took, in order, as (register, value).
std::vector<std::pair<uint32_t, uint32_t>> AddressWrites(TestPlatformDevice& device)
{
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // The unit's access log is in order, so the pairs keep the order the unit took them.
    for (const sim::UnitAccess& access : device.SimUnit().Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write && IsAddressRegister(access.mOffset)) {
            writes.emplace_back(access.mOffset, access.mValue);
        }
    }
    return writes;
}

} // namespace

TEST(AddressPump, WritesTheReceiveAddressesInOrderOneAtATime)
{
    enum class Trigger { StartMidi, ResendWithMidiOff };
    const struct Case {
        const char* name;
        bool expansion;
        Trigger trigger;
        std::vector<uint32_t> registers;
    } cases[] = {
        {"main unit", false, Trigger::StartMidi, {kRegMidiAddressHigh, kRegMidiAddressLow, kRegMidiEnable}},
        {"expansion unit",
         true,
         Trigger::StartMidi,
         {kRegMidiAddressHigh, kRegMidiAddressLow, kRegMidiEnable, kRegStatusAddressHigh, kRegStatusAddressLow,
          kRegStatusEnable}},
        {"MIDI off: the enables wait and the status range still goes out",
         true,
         Trigger::ResendWithMidiOff,
         {kRegMidiAddressHigh, kRegMidiAddressLow, kRegStatusAddressHigh, kRegStatusAddressLow}},
    };
    for (const Case& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = c.expansion ? machine.AddExpansionUnit(0x000A000000000007ull)
                                                 : machine.AddMainUnit();
        // In Queued mode a completion runs only when drained, so the loop below can watch the
        // writes advance one completion at a time.
        device.Completions().SetMode(sim::DeliveryMode::Queued);
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        device.Completions().DrainAll();
        // Cleared so only writes caused by the trigger are compared.
        device.SimUnit().ClearAccesses();

        if (c.trigger == Trigger::StartMidi) {
            ASSERT_EQ(device.StartMidi(), 0u);
        } else {
            device.ResendReceiveAddresses();
        }
        // The do-while checks once before draining anything, so a trigger that wrote two registers
        // within the call is caught.
        size_t seen = 0;
        do {
            const size_t now = AddressWrites(device).size();
            EXPECT_LE(now, seen + 1) << c.name << ": one write in flight";
            seen = now;
        } while (device.Completions().DrainOne());

        // Each high register carries this node word in bits 16-31 and the low 16 bits of the
        // matching receive address's high part.
        const uint32_t hostNode = (0xFFC0u | TestPlatformDevice::kLocalNode) << 16;
        const std::map<uint32_t, uint32_t> values = {
            {kRegMidiAddressHigh, hostNode | (device.MidiReceiveHi() & 0xFFFF)},
            {kRegMidiAddressLow, device.MidiReceiveLo()},
            {kRegMidiEnable, 1},
            {kRegStatusAddressHigh, hostNode | (device.AsyncReceiveHi() & 0xFFFF)},
            {kRegStatusAddressLow, device.AsyncReceiveLo()},
            {kRegStatusEnable, 1},
        };
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        // values.at throws for a listed register missing from the map, so a bad case cannot pass
        // quietly.
        for (uint32_t offset : c.registers) {
            expected.emplace_back(offset, values.at(offset));
        }
        EXPECT_EQ(AddressWrites(device), expected) << c.name;
    }
}
