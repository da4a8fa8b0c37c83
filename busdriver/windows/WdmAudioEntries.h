#pragma once
// The ten entries of WdmAudioInterface over the device's Windows layer; the
// table's Context is the device.

#include "protocol/WdmAudioInterface.h"

namespace windows {

class TarroWinDevice;

// The whole table: Size 112, Version 1, Context, both reference entries and the ten.
void FillWdmAudioInterface(protocol::WdmAudioInterface& table, TarroWinDevice& device);

} // namespace windows
