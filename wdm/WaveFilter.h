#pragma once
// The wave filters: the full one (capture and render, each a streaming pin
// and a bridge pin, through an ADC and a DAC node) and the capture-only one.

#include "platform/portcls/PortCls.h"

namespace wdm {

inline constexpr uint32_t kWaveCapturePin = 0;
inline constexpr uint32_t kWaveCaptureBridgePin = 1;
inline constexpr uint32_t kWaveRenderPin = 2;
inline constexpr uint32_t kWaveRenderBridgePin = 3;

// {185FEDFA-9905-11D1-95A9-00C04FB925D3}: the capture streaming pin's name.
inline constexpr kernel::GUID kWaveCapturePinName = {0x185FEDFA, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

const portcls::PCFILTER_DESCRIPTOR& FullWaveFilter();
const portcls::PCFILTER_DESCRIPTOR& CaptureOnlyWaveFilter();
// The 64-byte analog range of the bridge pins (also the topology's pins).
const portcls::KSDATARANGE& AnalogRange();

} // namespace wdm
