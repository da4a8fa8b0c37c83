#pragma once
// Validation of a client's wave format and the intersection of a client's
// data range with a wave pin's. Both read a field only once the record's
// FormatSize covers it, and the intersection writes no more than the
// output length.

#include "platform/portcls/PortCls.h"

#include <cstdint>

namespace wdm {

inline constexpr uint32_t kWaveRates[] = {44100, 48000, 88200, 96000};

// What a valid format says of its stream.
struct StreamShape {
    uint32_t rate = 0;
    uint32_t bits = 0; // the container's width: 16, 24 or 32
    uint32_t channels = 0;
    uint32_t FrameBytes() const { return channels * bits / 8; }
};

kernel::NTSTATUS ValidateFormat(const portcls::KSDATAFORMAT* format, StreamShape* shape);

// What the miniport knows when it intersects.
struct IntersectionState {
    bool streamExists[2] = {}; // render, capture
    uint32_t currentRate = 0;
    uint32_t sampleBits = 0;
};

kernel::NTSTATUS IntersectWaveRange(uint32_t pinId, const portcls::KSDATARANGE* clientRange, const portcls::KSDATARANGE* myRange,
                                    uint32_t outputLength, void* resultFormat, uint32_t* resultLength, const IntersectionState& state);

} // namespace wdm
