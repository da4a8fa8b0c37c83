#pragma once
// The unit's MIDI both ways. Out: what the host writes into the MIDI-out window
// (big-endian MIDIEvent words), kept per cable in arrival order. In: the
// records the unit writes into the host's receive ranges.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class MidiOutputLog {
public:
    static constexpr size_t kCables = 16;

    // One block as it came off the wire: a whole number of quadlets.
    void TakeBlock(const uint8_t* data, size_t length);
    // The words of one cable, in host order, as they arrived.
    const std::vector<uint32_t>& Cable(uint8_t cable) const { return mCables[cable & 0xF]; }
    // Every word, whatever its cable, as it arrived.
    const std::vector<uint32_t>& All() const { return mAll; }
    void Clear();

private:
    std::array<std::vector<uint32_t>, kCables> mCables;
    std::vector<uint32_t> mAll;
};

// A status word the unit reports to the host: status index 0-127 and its
// 16-bit value.
struct StatusReport {
    uint8_t mIndex;
    uint16_t mValue;
};

// 8 bytes an event: the MIDIEvent big-endian, then a quadlet the host ignores.
inline constexpr size_t kMidiRecordBytes = 8;
std::vector<uint8_t> MidiRecords(const std::vector<uint32_t>& events);
// 4 bytes a report: unused, index, value most significant byte first.
inline constexpr size_t kStatusRecordBytes = 4;
std::vector<uint8_t> StatusRecords(const std::vector<StatusReport>& reports);

// The 48-bit host address and node number a unit writes to, from its address
// registers: high = (node id << 16) | address bits 32-47, low = bits 0-31.
struct HostTarget {
    uint16_t mNodeNumber;
    uint64_t mOffset;
};
constexpr HostTarget HostTargetOf(uint32_t high, uint32_t low)
{
    return {uint16_t((high >> 16) & 0x3F), uint64_t(high & 0xFFFF) << 32 | low};
}

} // namespace sim
