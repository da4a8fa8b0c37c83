#include "sim/UnitMidi.h"

namespace sim {

namespace {

uint32_t LoadWire(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void StoreWire(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

} // namespace

void MidiOutputLog::TakeBlock(const uint8_t* data, size_t length)
{
    for (size_t at = 0; at + 4 <= length; at += 4) {
        const uint32_t event = LoadWire(data + at);
        mCables[event >> 28].push_back(event);
        mAll.push_back(event);
    }
}

std::vector<uint8_t> MidiRecords(const std::vector<uint32_t>& events)
{
    std::vector<uint8_t> bytes(events.size() * kMidiRecordBytes, 0);
    for (size_t i = 0; i < events.size(); ++i) {
        StoreWire(bytes.data() + i * kMidiRecordBytes, events[i]);
    }
    return bytes;
}

std::vector<uint8_t> StatusRecords(const std::vector<StatusReport>& reports)
{
    std::vector<uint8_t> bytes(reports.size() * kStatusRecordBytes, 0);
    for (size_t i = 0; i < reports.size(); ++i) {
        StoreWire(bytes.data() + i * kStatusRecordBytes, uint32_t(reports[i].mIndex) << 16 | reports[i].mValue);
    }
    return bytes;
}

} // namespace sim
