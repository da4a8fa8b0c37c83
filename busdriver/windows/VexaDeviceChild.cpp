// The audio child device as the functional device uses it: created at the
// first start, reported missing at surprise removal, deleted at removal.
// There is no child yet: these keep their places for it.
#include "busdriver/windows/VexaDevice.h"

namespace windows {

kernel::NTSTATUS VexaDevice::CreateAudioChildDevice() { return kernel::STATUS_SUCCESS; }

void VexaDevice::DeleteChildDevices() {}

void VexaDevice::ReportChildrenMissing() {}

} // namespace windows
