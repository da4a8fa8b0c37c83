/*
 * Turns hex text into bytes and bytes into host MIDI events. PackHostMidi walks the bytes, packing
 * SysEx runs three bytes to an event and each channel message by its status nibble. SendHostMidi
 * gives each event's four bytes to the device, highest byte first.
 */
#include "tests/core/support/HostMidiStream.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace coretest {

std::vector<uint8_t> HexBytes(std::string_view hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
            // A byte is made only from two adjacent hex digits; a separator drops a lone digit. So
            // "F0,7 F" yields only F0.
            if (digits.size() == 2) {
                bytes.push_back(uint8_t(std::strtoul(digits.c_str(), nullptr, 16)));
                digits.clear();
            }
        } else {
            digits.clear();
        }
    }
    return bytes;
}

std::vector<core::MIDIEvent> PackHostMidi(std::span<const uint8_t> bytes, uint8_t cable)
{
    // Data bytes, F0 and F7 all belong to a frame; any other status byte does not.
    const auto sysEx = [](uint8_t b) { return b < 0x80 || b == 0xF0 || b == 0xF7; };
    std::vector<core::MIDIEvent> events;
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t status = bytes[at];
        if (sysEx(status)) {
            // A frame, or the rest of one: up to its F7 or the next status.
            size_t stop = at;
            bool ended = false;
            // A run ends before a non-frame status or a second F0, or right after an F7, which it
            // includes.
            while (stop < bytes.size() && sysEx(bytes[stop]) && !(stop > at && bytes[stop] == 0xF0)) {
                ended = bytes[stop++] == 0xF7;
                if (ended) {
                    break;
                }
            }
            while (at < stop) {
                const size_t n = stop - at >= 3 ? 3 : stop - at;
                uint8_t group[3] = {};
                for (size_t i = 0; i < n; ++i) {
                    group[i] = bytes[at + i];
                }
                // Example: F0 7D 56 58 05 00 41 F7 gives F0 7D 56 with code 4, 58 05 00 with code
                // 4, and 41 F7 00 with code 6, because its last group has n = 2. Without an F7,
                // every group gets code 4.
                const bool last = ended && at + n == stop;
                events.push_back(core::MakeMIDIEvent(cable, last ? uint8_t(4 + n) : 4, group[0], group[1], group[2]));
                at += n;
            }
            continue;
        }
        // Status bytes above F0 are skipped one byte at a time.
        if (status > 0xF0) {
            ++at; // system messages are not the surface's traffic
            continue;
        }
        const uint8_t nibble = status >> 4;
        // Status nibbles C and D take one data byte and the others take two. A message cut off by
        // the end of the input is padded with zeros, and at then passes the size, which ends the
        // loop.
        const size_t length = nibble == 0xC || nibble == 0xD ? 2 : 3;
        uint8_t message[3] = {};
        for (size_t i = 0; i < length && at + i < bytes.size(); ++i) {
            message[i] = bytes[at + i];
        }
        events.push_back(core::MakeMIDIEvent(cable, nibble, message[0], message[1], message[2]));
        at += length;
    }
    return events;
}

std::vector<core::MIDIEvent> PackHostMidi(std::string_view hex, uint8_t cable)
{
    const std::vector<uint8_t> bytes = HexBytes(hex);
    return PackHostMidi(bytes, cable);
}

void SendHostMidi(core::TarroBaseDevice& device, std::span<const uint8_t> bytes)
{
    for (const core::MIDIEvent event : PackHostMidi(bytes)) {
        device.SendMIDIEvent(uint8_t(event >> 24), uint8_t(event >> 16), uint8_t(event >> 8), uint8_t(event));
    }
}

void SendHostMidi(core::TarroBaseDevice& device, std::string_view hex)
{
    const std::vector<uint8_t> bytes = HexBytes(hex);
    SendHostMidi(device, bytes);
}

} // namespace coretest
