// Host address ranges: placeholders until the 1394 requests are wired in.
#include "busdriver/windows/TarroWinDevice.h"

namespace windows {

uint32_t TarroWinDevice::AllocateFWMemorySpace(core::AddressRange&, uint32_t, uint8_t*, uint32_t, uint32_t& addressHi,
                                               uint32_t& addressLo)
{
    addressHi = 0;
    addressLo = 0;
    return core::kResultFailed;
}

void TarroWinDevice::FreeFWMemorySpace(core::AddressRange&) {}

void TarroWinDevice::OnMidiWrite(kernel::Mdl*, uint32_t, uint32_t, ieee1394::AddressFifo*) {}
void TarroWinDevice::OnStatusWrite(kernel::Mdl*, uint32_t, uint32_t, ieee1394::AddressFifo*) {}

} // namespace windows
