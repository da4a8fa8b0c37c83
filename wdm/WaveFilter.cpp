/*
 * Builds the constant descriptors of the two wave filters that the miniport hands to Port Class:
 * pins, the ADC and DAC nodes, and their connections. Both filters share the same range, node and
 * connection tables. The capture-only filter counts fewer entries of each, so it sees only the
 * capture half.
 */
#include "wdm/WaveFilter.h"

namespace wdm {

using namespace portcls;

namespace {

// The streaming pins' range is 2 channels, 8 to 32 bits and 44100 to 96000 Hz. ValidateFormat
// still narrows widths to 16, 24 or 32.
constexpr KSDATARANGE_AUDIO kPcmRange = {
    {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    2, 8, 32, 44100, 96000, 0};
constexpr KSDATARANGE kAnalogRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                      KSDATAFORMAT_SPECIFIER_NONE};

const KSDATARANGE* const kPcmRanges[] = {&kPcmRange.DataRange};
const KSDATARANGE* const kAnalogRanges[] = {&kAnalogRange};

constexpr PCPIN_DESCRIPTOR CapturePin = {1, 1, 0, nullptr, {1, kPcmRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, &kWaveCapturePinName}};
constexpr PCPIN_DESCRIPTOR CaptureBridge = {0, 0, 0, nullptr, {1, kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr}};
constexpr PCPIN_DESCRIPTOR RenderPin = {1, 1, 0, nullptr, {1, kPcmRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, nullptr}};
constexpr PCPIN_DESCRIPTOR RenderBridge = {0, 0, 0, nullptr, {1, kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr}};

// The order must match kWaveCapturePin through kWaveRenderBridgePin, because the connections name
// pins by these indices.
const PCPIN_DESCRIPTOR kFullPins[] = {CapturePin, CaptureBridge, RenderPin, RenderBridge};
const PCPIN_DESCRIPTOR kCapturePins[] = {CapturePin, CaptureBridge};

const PCNODE_DESCRIPTOR kNodes[] = {{0, nullptr, &KSNODETYPE_ADC, nullptr}, {0, nullptr, &KSNODETYPE_DAC, nullptr}};

// Capture runs from the bridge pin through node 0 (ADC) to the capture pin. Render runs from the
// render pin through node 1 (DAC) to the render bridge. The capture pair must stay first.
const PCCONNECTION_DESCRIPTOR kFullConnections[] = {
    {PCFILTER_NODE, kWaveCaptureBridgePin, 0, 1},
    {0, 0, PCFILTER_NODE, kWaveCapturePin},
    {PCFILTER_NODE, kWaveRenderPin, 1, 1},
    {1, 0, PCFILTER_NODE, kWaveRenderBridgePin},
};

const PCFILTER_DESCRIPTOR kFullFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 4, kFullPins, sizeof(PCNODE_DESCRIPTOR), 2, kNodes, 4, kFullConnections, 0, nullptr};
// Counts 2 pins, 1 node and 2 connections, so it uses only the leading capture entries of the
// shared tables.
const PCFILTER_DESCRIPTOR kCaptureFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 2, kCapturePins, sizeof(PCNODE_DESCRIPTOR), 1, kNodes, 2, kFullConnections, 0, nullptr};

} // namespace

const PCFILTER_DESCRIPTOR& FullWaveFilter() { return kFullFilter; }
const PCFILTER_DESCRIPTOR& CaptureOnlyWaveFilter() { return kCaptureFilter; }
const KSDATARANGE& AnalogRange() { return kAnalogRange; }

} // namespace wdm
