// Register I/O and the bus position: placeholders until the 1394 requests are
// wired in.
#include "busdriver/windows/TarroWinDevice.h"

namespace windows {

uint32_t TarroWinDevice::ExtractNodeAndGenerationIDs() { return core::kResultFailed; }

uint32_t TarroWinDevice::ReadQuadlet(core::RequestHandle, uint32_t) { return 0; }
void TarroWinDevice::WriteQuadlet(core::RequestHandle, uint32_t, uint32_t) {}
void TarroWinDevice::WriteBlock(core::RequestHandle, uint32_t, const uint8_t*, uint32_t) {}

uint32_t TarroWinDevice::WriteQuadletAsync(core::RequestHandle, uint32_t, uint32_t*, core::WriteCompletion, void*)
{
    return core::kResultFailed;
}

uint32_t TarroWinDevice::WriteBlockAsync(core::RequestHandle, uint32_t, const uint8_t*, uint32_t,
                                         core::WriteCompletion, void*)
{
    return core::kResultFailed;
}

} // namespace windows
