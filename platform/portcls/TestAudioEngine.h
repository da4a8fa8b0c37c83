#pragma once
// The audio stack's part, for tests and the rig: it finds an adapter's
// subdevices by name, checks their filter descriptors, and opens wave pins
// as kernel streaming does (the format checked against the pin's ranges,
// NewStream, the pin's sink added to the stream's service group, the
// notification interval set). States step one at a time. On every service
// request a pin reads its position; a render pin keeps its ring filled ahead
// with a frame-indexed pattern, a capture pin copies what arrived out of its
// ring. Pins close from STOP; at surprise removal and removal of their
// device they are closed first.

#include "platform/portcls/PortCls.h"
#include "platform/portcls/PropertyDispatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
} // namespace kernel

namespace portcls {

class PortBase;

// A wave format as a client asks for it.
struct WaveFormat {
    uint32_t rate = 48000;
    uint16_t bits = 16;
    uint16_t channels = 2;
    bool extensible = false;
};
// The bytes of a format: 82 (plain) or 104 (extensible).
std::vector<uint8_t> FormatBytes(const WaveFormat& format);

// The render pattern: stream channel `channel` (0 or 1) of ring frame
// `frame` as a `bits`-wide value, positive and never zero.
uint32_t EnginePatternValue(uint32_t bits, uint32_t channel, uint64_t frame);
uint32_t EnginePatternFrameMask(uint32_t bits);

// A miniport's intersection as kernel streaming asks it: the size, then the format.
NTSTATUS MiniportIntersection(IMiniport* miniport, uint32_t pin, const KSDATARANGE* clientRange, const KSDATARANGE* myRange,
                              std::vector<uint8_t>* format);

class TestAudioEngine {
public:
    TestAudioEngine();
    ~TestAudioEngine();
    TestAudioEngine(const TestAudioEngine&) = delete;
    TestAudioEngine& operator=(const TestAudioEngine&) = delete;

    // The subdevice names of the adapter on `physical`, in registration order.
    static std::vector<std::u16string> Subdevices(kernel::DeviceObject* physical);
    // The KSCATEGORY_AUDIO links on `physical` (enabled ones).
    static std::vector<std::u16string> Links(kernel::DeviceObject* physical);
    // Every filter's descriptor checked: "" when sound, else one line per fault.
    static std::string CheckFilters(kernel::DeviceObject* physical);
    static const PCFILTER_DESCRIPTOR* Description(kernel::DeviceObject* physical, const std::u16string& name);

    // The miniport's intersection as kernel streaming asks it: the size, then the format.
    NTSTATUS Intersect(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pin, const KSDATARANGE* clientRange,
                       std::vector<uint8_t>* format);

    // A client's property request to a subdevice's filter, with a value buffer of `valueSize` bytes.
    static PropertyReply Property(kernel::DeviceObject* physical, const std::u16string& name, const std::vector<uint8_t>& request,
                                  uint32_t valueSize);

    // Opens a wave pin with a format of `format.size()` bytes; the pin's handle, or -1 with the status.
    int OpenWavePin(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pin, const std::vector<uint8_t>& format,
                    NTSTATUS* status = nullptr);
    int OpenWavePin(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pin, const WaveFormat& format,
                    NTSTATUS* status = nullptr);
    // Steps through the states between the pin's and `target`.
    NTSTATUS SetState(int pin, KSSTATE target);
    NTSTATUS SetFormat(int pin, const std::vector<uint8_t>& format);
    NTSTATUS SetFormat(int pin, const WaveFormat& format);
    // Steps down to STOP, then closes.
    void ClosePin(int pin);
    void CloseAll();
    bool IsOpen(int pin) const;

    struct PinCounts {
        uint64_t frames = 0;        // written ahead (render) or copied out (capture)
        uint64_t notifications = 0;
        uint64_t gaps = 0;          // services where the position overran what the ring held
        uint64_t positionBytes = 0; // the position, unwrapped
        uint64_t firstPositionBytes = 0;
        double seconds = 0;         // the position through NormalizePhysicalPosition
    };
    PinCounts Counts(int pin) const;
    // Capture: the samples copied out per stream channel, left-justified to 32 bits.
    const std::vector<uint32_t>& Captured(int pin, uint32_t channel) const;
    IMiniportWaveCyclicStream* Stream(int pin) const;
    uint32_t RingSize(int pin) const;
    // One line: name, pin, format, frames, position in seconds, notifications, gaps.
    std::string Report(int pin) const;

private:
    class Pin;
    void OnRemoval(kernel::DeviceObject* device);

    const uint64_t mRemovalListener;
    std::vector<std::unique_ptr<Pin>> mPins;
};

} // namespace portcls
