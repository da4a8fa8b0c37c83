/*
 * Builds a 10-bit fader position in mHostFader from two host messages, the upper seven bits in
 * bits 3-9. The position is handed to the fader only on the second message.
 */
#include "busdriver/core/HostFaderAssembly.h"

namespace core {

void TakeHostFaderUpper(SurfaceEmulator& surface, const HostFaderPair& pair, uint32_t fader, uint8_t value)
{
    if (fader >= kSurfaceFaders) {
        return;
    }
    int32_t& position = surface.mHostFader[fader];
    // Example: value 0x40 gives 0x200. The HUI pair keeps bits 0-2 of the earlier position.
    position = int32_t(value & 0x7F) << 3 | (pair.mUpperKeepsLowBits ? position & 7 : 0);
}

void TakeHostFaderLower(SurfaceEmulator& surface, const HostFaderPair& pair, uint32_t fader, uint8_t value)
{
    if (fader >= kSurfaceFaders) {
        return;
    }
    int32_t& position = surface.mHostFader[fader];
    // Bits 3-9 stay, and the low bits come from value bits 4-6 under the pair's mask.
    position = (position & 0x3F8) | ((value >> 4) & pair.mLowMask);
    SetSurfaceFader(surface, fader, uint32_t(position));
}

} // namespace core
