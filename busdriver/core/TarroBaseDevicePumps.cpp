// Register pumps, MIDI queues and settings application: the smallest
// behaviour the device core needs of them until they are built.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/BrioRequests.h"

namespace core {

void TarroBaseDevice::StoreParameter(uint32_t, uint32_t) {}
void TarroBaseDevice::KickSettingsPump() {}
void TarroBaseDevice::ApplySettings() {}

// Only the shared-buffer layer acts on these.
void TarroBaseDevice::BufferSizeChanged() {}
void TarroBaseDevice::StreamMasksChanged() {}

uint32_t TarroBaseDevice::DeviceCommand(uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t* replyLength)
{
    if (replyLength != nullptr) {
        *replyLength = 0;
    }
    return kResultOk;
}

} // namespace core
