// The WDM client streams as the functional device uses them: started at the
// first start, torn down at removal, and fed the unit's MIDI. Nothing yet.
#include "busdriver/windows/VexaDevice.h"

namespace windows {

void VexaDevice::InitClientStreams() {}

void VexaDevice::FreeClientStreams() {}

void VexaDevice::DeliverToWdmMidiInput(core::MIDIEvent) {}

} // namespace windows
