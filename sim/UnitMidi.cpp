/*
 * Splits the host's MIDI-out blocks into big-endian words and files each one both by cable, taken
 * from its top four bits, and in one combined log. It also builds the byte images of the MIDI and
 * status records the unit writes to the host.
 */
#include "sim/UnitMidi.h"
#include "sim/WireQuadlet.h"

namespace sim {

void MidiOutputLog::TakeBlock(const uint8_t* data, size_t length)
{
    // A trailing partial quadlet is skipped, so a 10-byte block yields two words.
    for (size_t at = 0; at + 4 <= length; at += 4) {
        const uint32_t event = LoadWireQuadlet(data + at);
        mCables[event >> 28].push_back(event);
        mAll.push_back(event);
    }
}

void MidiOutputLog::Clear()
{
    for (std::vector<uint32_t>& cable : mCables) {
        cable.clear();
    }
    mAll.clear();
}

std::vector<uint8_t> MidiRecords(const std::vector<uint32_t>& events)
{
    std::vector<uint8_t> bytes(events.size() * kMidiRecordBytes, 0);
    for (size_t i = 0; i < events.size(); ++i) {
        StoreWireQuadlet(bytes.data() + i * kMidiRecordBytes, events[i]);
    }
    return bytes;
}

std::vector<uint8_t> StatusRecords(const std::vector<StatusReport>& reports)
{
    std::vector<uint8_t> bytes(reports.size() * kStatusRecordBytes, 0);
    for (size_t i = 0; i < reports.size(); ++i) {
        // The top byte stays zero, so index 5 with value 0x1234 is stored as 0x00051234.
        StoreWireQuadlet(bytes.data() + i * kStatusRecordBytes, uint32_t(reports[i].mIndex) << 16 | reports[i].mValue);
    }
    return bytes;
}

} // namespace sim
