#pragma once
// The device-control entry of the functional device: commands 256-266 go to
// the Windows layer with the caller's file (their mappings and handles belong
// to the caller's process, in whose context the request runs); every other
// code goes to the core's entry.

#include "busdriver/core/CommandEntry.h"

#include <cstdint>

namespace kernel {
class FileObject;
}

namespace windows {

class TarroWinDevice;

core::CommandCompletion HandleWinDeviceControl(TarroWinDevice& device, kernel::FileObject* file, uint32_t code,
                                               uint8_t* systemBuffer, uint32_t inLength, uint32_t outLength,
                                               bool caller32Bit);

} // namespace windows
