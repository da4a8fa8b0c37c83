// The change callbacks do nothing in the library; owners override the ones
// they need.
#include "client/TarroBaseDriverInterface.h"

namespace client {

// The base ignores the text; an override gets a pointer to const chars it can read but not change
// through this pointer.
void TarroBaseDriverInterface::OnDisplayText(const char*) {}
void TarroBaseDriverInterface::OnDisplayTextW(const WCHAR*) {}
// From here through OnMidiMappingChanged each callback takes one 32-bit value, which the base
// discards.
void TarroBaseDriverInterface::OnClockSourceChanged(uint32_t) {}
void TarroBaseDriverInterface::OnSampleRateChanged(uint32_t) {}
void TarroBaseDriverInterface::OnControlProtocolChanged(uint32_t) {}
void TarroBaseDriverInterface::OnParameter16Changed(uint32_t) {}
void TarroBaseDriverInterface::OnLatencyChanged(uint32_t) {}
void TarroBaseDriverInterface::OnParameter24Changed(uint32_t) {}
void TarroBaseDriverInterface::OnParameter28Changed(uint32_t) {}
void TarroBaseDriverInterface::OnMasterFaderModeChanged(uint32_t) {}
void TarroBaseDriverInterface::OnOverloadThresholdChanged(uint32_t) {}
void TarroBaseDriverInterface::OnParameter56Changed(uint32_t) {}
void TarroBaseDriverInterface::OnCoaxSourceChanged(uint32_t) {}
void TarroBaseDriverInterface::OnParameter48Changed(uint32_t) {}
void TarroBaseDriverInterface::OnInputStreamMaskChanged(uint32_t) {}
void TarroBaseDriverInterface::OnOutputStreamMaskChanged(uint32_t) {}
void TarroBaseDriverInterface::OnParameter64Changed(uint32_t) {}
void TarroBaseDriverInterface::OnConverterDelayChanged(uint32_t) {}
// The four spare events and OnPanelToggle carry no value, so an override learns only that the
// event fired.
void TarroBaseDriverInterface::OnSpareEvent1() {}
void TarroBaseDriverInterface::OnSpareEvent2() {}
void TarroBaseDriverInterface::OnSpareEvent3() {}
void TarroBaseDriverInterface::OnSpareEvent4() {}
void TarroBaseDriverInterface::OnCurrentSampleRateChanged(uint32_t) {}
void TarroBaseDriverInterface::OnRegisterVersionChanged(uint32_t) {}
void TarroBaseDriverInterface::OnFpgaVersionChanged(uint32_t) {}
void TarroBaseDriverInterface::OnArmVersionChanged(uint32_t) {}
void TarroBaseDriverInterface::OnHardwareVersionChanged(uint32_t) {}
void TarroBaseDriverInterface::OnStatusWord32Changed(uint32_t) {}
void TarroBaseDriverInterface::OnEnableFlagsChanged(uint32_t) {}
void TarroBaseDriverInterface::OnMidiMappingChanged(uint32_t) {}
// From here through OnParameter64CopyChanged the value is a single byte.
void TarroBaseDriverInterface::OnUnitCountChanged(uint8_t) {}
void TarroBaseDriverInterface::OnUnitIndexChanged(uint8_t) {}
void TarroBaseDriverInterface::OnDeviceAliveChanged(uint8_t) {}
void TarroBaseDriverInterface::OnUnitPresentChanged(uint8_t) {}
void TarroBaseDriverInterface::OnAudioRunningChanged(uint8_t) {}
void TarroBaseDriverInterface::OnMidiRunningChanged(uint8_t) {}
void TarroBaseDriverInterface::OnSyncLockChanged(uint8_t) {}
void TarroBaseDriverInterface::OnActiveClockChanged(uint8_t) {}
void TarroBaseDriverInterface::OnIndicator52Changed(uint8_t) {}
void TarroBaseDriverInterface::OnIndicator53Changed(uint8_t) {}
void TarroBaseDriverInterface::OnIndicator54Changed(uint8_t) {}
void TarroBaseDriverInterface::OnIndicator55Changed(uint8_t) {}
void TarroBaseDriverInterface::OnParameter64CopyChanged(uint8_t) {}
void TarroBaseDriverInterface::OnPanelToggle() {}
// The list comes by const reference, so an override can read it but not change it. None of these
// callbacks is pure virtual, so each one can be overridden or left alone on its own.
void TarroBaseDriverInterface::OnBrioListChanged(const protocol::BrioList&) {}

} // namespace client
