// The surface's MIDI as it leaves for the host's clients.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/SpinLock.h"

namespace windows {

void TarroWinDevice::SendToHost(uint8_t b1, uint8_t b2, uint8_t b3)
{
    if (kernel::SpinLocksHeldByCaller() != 0) {
        kernel::VerifierFailure("surface MIDI delivered to the host while holding a spin lock");
    }
    core::TarroBaseDevice::SendToHost(b1, b2, b3);
}

} // namespace windows
