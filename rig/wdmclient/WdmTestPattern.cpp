/*
 * Builds the test client's pattern samples: a channel marker sits above a counter of the low frame
 * bits.
 */
#include "rig/wdmclient/WdmTestPattern.h"

namespace wdmclient {

uint32_t PatternFrameMask(uint32_t bits) { return (uint32_t(1) << (bits - 3)) - 1; }

uint32_t PatternValue(uint32_t bits, uint32_t channel, uint64_t frame)
{
    // For 16 bits the counter mask is 0x1FFF, so channel 1 at frame 0x2005 gives 2 << 13 | 0x0005
    // = 0x4005.
    return (channel + 1) << (bits - 3) | (uint32_t(frame) & PatternFrameMask(bits));
}

} // namespace wdmclient
