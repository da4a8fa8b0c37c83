// What the shared-buffer layer is told of settings changes: nothing in the
// core.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

// Only the shared-buffer layer acts on these.
void TarroBaseDevice::BufferSizeChanged() {}
void TarroBaseDevice::StreamMasksChanged() {}

} // namespace core
