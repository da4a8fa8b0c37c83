// The WDM client streams as the functional device uses them: started at the
// first start, cut off from their callbacks at removal, and fed the unit's MIDI.
#include "busdriver/windows/VexaDevice.h"

namespace windows {

void VexaDevice::InitClientStreams() { mClientStreams.Init(); }

void VexaDevice::FreeClientStreams() { mClientStreams.RegisterCallbacks(nullptr, nullptr, nullptr); }

void VexaDevice::DeliverToWdmMidiInput(core::MIDIEvent event) { mClientStreams.DeliverMidiInput(event); }

} // namespace windows
