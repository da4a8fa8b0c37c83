#pragma once
// An ASIO host on the machine, in a user-mode process of its own: it maps
// the main unit's channel halves, sends a test signal out and reads the
// unit's signal in, one wake-up per period, for a few seconds of virtual
// time from its first period. The report shows the periods, the wake-ups and whether the samples
// arrived intact both ways.

#include "platform/kernel/Kernel.h"
#include "sim/Unit.h"
#include "sim/VirtualClock.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rig {

// The host's signal carries its channel with this mark, so that silence on
// output 0 never reads as its signal.
inline constexpr uint32_t kHostSignal = 0x80;

// The channels the host maps. Outputs another client mixes into are not
// checked for the host's signal; their samples at the unit go to `played`.
struct AsioHostChannels {
    std::vector<uint32_t> mOutputs{0, 1, 2, 3};
    std::vector<uint32_t> mInputs{0, 1, 2, 3, 4, 5, 6, 7, 16, 17};
    bool mOutputsShared = false;
    sim::UnitPlaybackStream::ChannelSamples* mPlayed = nullptr;
};

// 0 when every period came and every sample arrived intact both ways.
int RunAsioHost(std::FILE* out, kernel::Kernel& kernel, sim::VirtualClock& clock, sim::Unit& unit,
                const std::u16string& path, uint32_t seconds, const AsioHostChannels& channels = {});

} // namespace rig
