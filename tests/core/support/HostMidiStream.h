#pragma once
// MIDI from a host application to the surface, as the host's MIDI port packs
// it into events: SysEx in threes with code index 4 and its end with 5, 6 or
// 7; a channel message by its status nibble. Bytes are written in hex
// ("F0 7D 56 58 05 00 41 F7, BF 4F 40"). Data bytes and F7 with no status
// before them continue a frame; a piece of a frame that does not end is sent
// in whole threes (the last short group padded with 00).

#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/TarroBaseDevice.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace coretest {

std::vector<uint8_t> HexBytes(std::string_view hex);
std::vector<core::MIDIEvent> PackHostMidi(std::span<const uint8_t> bytes, uint8_t cable = 4);
std::vector<core::MIDIEvent> PackHostMidi(std::string_view hex, uint8_t cable = 4);
// Every event through the device's MIDI send, as the WDM driver's port does.
void SendHostMidi(core::TarroBaseDevice& device, std::string_view hex);
void SendHostMidi(core::TarroBaseDevice& device, std::span<const uint8_t> bytes);

} // namespace coretest
