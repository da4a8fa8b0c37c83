/*
 * Checks a client's wave format against what the device can open, and intersects a client's data
 * range with a pin's to propose one concrete extensible format. Records are copied out with memcpy
 * only after FormatSize is checked, so nothing is read past the client's record or through a
 * misaligned pointer. The intersection works on a snapshot of the miniport's stream state. A
 * direction that already has a stream yields no match, and a stream in the other direction fixes
 * the rate and width.
 */
#include "wdm/WaveFormats.h"

#include <algorithm>
#include <cstring>

namespace wdm {

using namespace portcls;

namespace {

// Only the rates listed in kWaveRates open; a rate that merely lies inside a range does not.
bool IsWaveRate(uint32_t rate) { return std::find(std::begin(kWaveRates), std::end(kWaveRates), rate) != std::end(kWaveRates); }
bool IsWaveWidth(uint32_t bits) { return bits == 16 || bits == 24 || bits == 32; }
// Mono gets mask 4 and anything else 3. The intersection writes the same value that validation
// later demands.
uint32_t ChannelMaskFor(uint32_t channels) { return channels == 1 ? 4 : 3; }

// The audio fields of a range whose FormatSize covers them.
KSDATARANGE_AUDIO AudioRangeOf(const KSDATARANGE* range)
{
    KSDATARANGE_AUDIO audio;
    // Precondition: FormatSize >= sizeof(KSDATARANGE_AUDIO). The intersection checks this for the
    // client's range up front and for its own range just before copying.
    std::memcpy(&audio, range, sizeof audio);
    return audio;
}

} // namespace

kernel::NTSTATUS ValidateFormat(const KSDATAFORMAT* format, StreamShape* shape)
{
    // The header must say audio, PCM and WAVEFORMATEX, and FormatSize must cover the WAVEFORMATEX
    // that follows the header.
    if (format == nullptr || format->FormatSize < sizeof(KSDATAFORMAT_WAVEFORMATEX) || !(format->MajorFormat == KSDATAFORMAT_TYPE_AUDIO) ||
        !(format->SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || !(format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(format);
    WAVEFORMATEX wave;
    std::memcpy(&wave, bytes + sizeof(KSDATAFORMAT), sizeof wave);
    // Accepts a PCM or extensible tag, 16, 24 or 32 bits, 1 or 2 channels, and a listed rate. An
    // 8-bit format fits the pin's range but is refused here.
    if ((wave.wFormatTag != WAVE_FORMAT_PCM && wave.wFormatTag != WAVE_FORMAT_EXTENSIBLE) || !IsWaveWidth(wave.wBitsPerSample) ||
        (wave.nChannels != 1 && wave.nChannels != 2) || !IsWaveRate(wave.nSamplesPerSec)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible tail is read only when FormatSize covers the whole extensible record.
        if (format->FormatSize < sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE)) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, bytes + sizeof(KSDATAFORMAT), sizeof extensible);
        if (!(extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || extensible.Format.cbSize < 22 ||
            extensible.dwChannelMask != ChannelMaskFor(wave.nChannels)) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
    }
    // shape may be null when the caller needs only the verdict.
    if (shape != nullptr) {
        *shape = {wave.nSamplesPerSec, wave.wBitsPerSample, wave.nChannels};
    }
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS IntersectWaveRange(uint32_t pinId, const KSDATARANGE* clientRange, const KSDATARANGE* myRange, uint32_t outputLength,
                                    void* resultFormat, uint32_t* resultLength, const IntersectionState& state)
{
    if (clientRange == nullptr || myRange == nullptr || resultLength == nullptr || clientRange->FormatSize < sizeof(KSDATARANGE)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // A range with no specifier is treated as the bridge pins' analog range and is echoed back
    // unchanged.
    const bool bridge = clientRange->Specifier == KSDATAFORMAT_SPECIFIER_NONE;
    const bool audio = clientRange->MajorFormat == KSDATAFORMAT_TYPE_AUDIO && clientRange->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
    if (!bridge && (!audio || clientRange->FormatSize < sizeof(KSDATARANGE_AUDIO))) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    const uint32_t needed = bridge ? sizeof(KSDATARANGE) : sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
    // Size query: a zero output length reports the needed size with STATUS_BUFFER_OVERFLOW and
    // writes nothing.
    if (outputLength == 0) {
        *resultLength = needed;
        return kernel::STATUS_BUFFER_OVERFLOW;
    }
    if (outputLength < needed || resultFormat == nullptr) {
        return kernel::STATUS_BUFFER_TOO_SMALL;
    }
    if (bridge) {
        std::memcpy(resultFormat, clientRange, sizeof(KSDATARANGE));
        *resultLength = sizeof(KSDATARANGE);
        return kernel::STATUS_SUCCESS;
    }
    if (myRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) {
        return STATUS_NO_MATCH;
    }
    // streamExists is indexed 0 for render and 1 for capture. Pin 0 is the capture pin, so a
    // second stream in the same direction finds no match.
    const bool capturePin = pinId == 0;
    if (state.streamExists[capturePin ? 1 : 0]) {
        return STATUS_NO_MATCH;
    }
    const KSDATARANGE_AUDIO client = AudioRangeOf(clientRange);
    const KSDATARANGE_AUDIO mine = AudioRangeOf(myRange);
    // The smaller channel cap wins; for example, client 8 and mine 2 give 2. Zero means no match.
    const uint32_t channels = std::min(client.MaximumChannels, mine.MaximumChannels);
    if (channels == 0) {
        return STATUS_NO_MATCH;
    }
    const auto rateWithin = [&](uint32_t rate) {
        return rate >= client.MinimumSampleFrequency && rate <= client.MaximumSampleFrequency && rate >= mine.MinimumSampleFrequency &&
               rate <= mine.MaximumSampleFrequency;
    };
    const auto bitsWithin = [&](uint32_t bits) {
        return bits >= client.MinimumBitsPerSample && bits <= client.MaximumBitsPerSample && bits >= mine.MinimumBitsPerSample &&
               bits <= mine.MaximumBitsPerSample;
    };
    uint32_t rate = 0;
    uint32_t bits = 0;
    if (state.streamExists[capturePin ? 0 : 1]) {
        // The other direction's stream fixes the rate and the width.
        rate = state.currentRate;
        bits = state.sampleBits;
        if (rate < client.MinimumSampleFrequency || rate > client.MaximumSampleFrequency || bits < client.MinimumBitsPerSample ||
            bits > client.MaximumBitsPerSample) {
            return STATUS_NO_MATCH;
        }
    } else {
        // Example: a client range of 8000-48000 Hz and 16-24 bits against mine gives 48000 and 24,
        // both openable. A client maximum of 50000 gives 50000, which is not listed, so the loop
        // below picks 48000.
        rate = std::min(client.MaximumSampleFrequency, mine.MaximumSampleFrequency);
        bits = std::min(client.MaximumBitsPerSample, mine.MaximumBitsPerSample);
        // Propose only a format that opens: else the best rate and width within both ranges.
        if (!IsWaveRate(rate) || !rateWithin(rate)) {
            rate = 0;
            // The candidate lists ascend, so the last one inside both ranges, the highest, is
            // kept.
            for (uint32_t candidate : kWaveRates) {
                rate = rateWithin(candidate) ? candidate : rate;
            }
        }
        if (!IsWaveWidth(bits) || !bitsWithin(bits)) {
            bits = 0;
            for (uint32_t candidate : {16u, 24u, 32u}) {
                bits = bitsWithin(candidate) ? candidate : bits;
            }
        }
        if (rate == 0 || bits == 0) {
            return STATUS_NO_MATCH;
        }
    }
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE result{};
    // The client's header supplies the major and sub format. Specifier and size are then
    // overwritten to describe the extensible record.
    std::memcpy(&result.DataFormat, clientRange, sizeof(KSDATAFORMAT));
    result.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    result.DataFormat.FormatSize = sizeof result;
    WAVEFORMATEXTENSIBLE& wave = result.WaveFormatExt;
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = uint16_t(channels);
    wave.Format.nSamplesPerSec = rate;
    wave.Format.wBitsPerSample = uint16_t(bits);
    wave.wValidBitsPerSample = uint16_t(bits);
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    wave.dwChannelMask = ChannelMaskFor(channels);
    wave.Format.cbSize = 22;
    // Example: 2 channels of 24 bits give a block align of 6. At 48000 Hz that is 288000 bytes per
    // second, and SampleSize equals the block align.
    wave.Format.nBlockAlign = uint16_t(channels * bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    result.DataFormat.SampleSize = wave.Format.nBlockAlign;
    // Writes exactly the size that was checked against outputLength.
    std::memcpy(resultFormat, &result, sizeof result);
    *resultLength = sizeof result;
    return kernel::STATUS_SUCCESS;
}

} // namespace wdm
