// Settings persistence and MIDI port names: placeholders until the registry
// is wired in.
#include "busdriver/windows/TarroWinDevice.h"

namespace windows {

uint32_t TarroWinDevice::LoadSettings(core::SettingsBlock&) { return core::kResultFailed; }
uint32_t TarroWinDevice::SaveSettings(const core::SettingsBlock&) { return core::kResultFailed; }
uint32_t TarroWinDevice::SetMidiPortName(const core::BrioRecord&) { return core::kResultOk; }

} // namespace windows
