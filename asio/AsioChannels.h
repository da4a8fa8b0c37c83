#pragma once
// The channels and clock sources a host sees, and the bus driver's channel
// behind each host channel.

#include <cstdint>

namespace tarroasio {

inline constexpr int32_t kHostInputs = 10;
inline constexpr int32_t kHostOutputs = 4;

// Inputs 8 and 9 are the S/PDIF pair on bus channels 16 and 17; outputs 2
// and 3 likewise.
constexpr uint32_t BusInputChannel(int32_t channel) { return uint32_t(channel >= 8 ? channel + 8 : channel); }
constexpr uint32_t BusOutputChannel(int32_t channel) { return uint32_t(channel >= 2 ? channel + 14 : channel); }

// The input names run on through the ADAT channels, which a host never sees:
// its channels 8 and 9 read the S/PDIF names, eight places on.
inline constexpr const char* kInputNames[] = {"Analog 1", "Analog 2", "Analog 3", "Analog 4", "Analog 5", "Analog 6",
                                              "Analog 7", "Analog 8", "ADAT 1",   "ADAT 2",   "ADAT 3",   "ADAT 4",
                                              "ADAT 5",   "ADAT 6",   "ADAT 7",   "ADAT 8",   "S/PDIF L", "S/PDIF R"};
inline constexpr const char* kOutputNames[] = {"Analog 1", "Analog 2", "S/PDIF L", "S/PDIF R"};

struct ClockSourceEntry {
    const char* mName;
    uint32_t mCode;
    const char* mDebugLine;
};
inline constexpr ClockSourceEntry kClockSources[] = {
    {"Internal", 1, "clk=int"},
    {"Word Clock In", 2, "clk=wc"},
    {"ADAT Optical", 4, "clk=ADAT"},
    {"S/PDIF", 3, "clk=S/PDIF"},
};
inline constexpr int32_t kClockSourceCount = 4;

} // namespace tarroasio
