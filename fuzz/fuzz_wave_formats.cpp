// Arbitrary client formats and ranges, each in a buffer of exactly the bytes
// given, through the wave miniport's validation and intersection, with and
// without a stream of either direction: nothing is read outside the bytes,
// nothing written past the output length, and every proposal validates.
#include "wdm/WaveFilter.h"
#include "wdm/WaveFormats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// What kernel streaming hands a miniport: a FormatSize the bytes cover.
bool Covered(const uint8_t* data, size_t size)
{
    if (size < sizeof(portcls::KSDATAFORMAT)) {
        return false;
    }
    uint32_t formatSize = 0;
    std::memcpy(&formatSize, data, sizeof formatSize);
    return formatSize >= sizeof(portcls::KSDATAFORMAT) && formatSize <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    const uint32_t outputLength = uint32_t(data[1]) * 2;
    data += 2;
    size -= 2;
    if (!Covered(data, size)) {
        return 0;
    }
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    std::memcpy(exact.get(), data, size);
    const auto* record = reinterpret_cast<const portcls::KSDATAFORMAT*>(exact.get());

    wdm::StreamShape shape;
    wdm::ValidateFormat(record, &shape);

    wdm::IntersectionState state;
    state.streamExists[0] = (flags & 1) != 0;
    state.streamExists[1] = (flags & 2) != 0;
    state.currentRate = wdm::kWaveRates[(flags >> 2) & 3];
    state.sampleBits = 16 + 8 * ((flags >> 4) % 3);
    const uint32_t pin = (flags & 0x40) != 0 ? wdm::kWaveCapturePin : wdm::kWaveRenderPin;
    const portcls::KSDATARANGE* mine = wdm::FullWaveFilter().Pins[pin].KsPinDescriptor.DataRanges[0];
    // The real length passed, and a guard after it that must come back untouched.
    constexpr uint32_t kGuard = 16;
    constexpr uint8_t kGuardByte = 0xA5;
    const std::unique_ptr<uint8_t[]> output(new uint8_t[outputLength + kGuard]);
    std::memset(output.get() + outputLength, kGuardByte, kGuard);
    uint32_t resultLength = 0;
    const kernel::NTSTATUS status =
        wdm::IntersectWaveRange(pin, record, mine, outputLength, outputLength != 0 ? output.get() : nullptr, &resultLength, state);
    for (uint32_t i = 0; i < kGuard; ++i) {
        if (output[outputLength + i] != kGuardByte) {
            std::abort();
        }
    }
    if (status == kernel::STATUS_SUCCESS) {
        if (resultLength > outputLength) {
            std::abort();
        }
        const bool bridge = resultLength == sizeof(portcls::KSDATARANGE);
        if (!bridge && !kernel::NT_SUCCESS(wdm::ValidateFormat(reinterpret_cast<const portcls::KSDATAFORMAT*>(output.get()), nullptr))) {
            std::abort();
        }
    }
    return 0;
}
