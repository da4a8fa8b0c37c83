#pragma once
// The audio stack's part for MIDI ports: pins opened with Port Class's
// default format for a miniport that leaves intersection to it, a render
// pump that offers an application's bytes and, when fewer were taken,
// offers exactly the rest again once the virtual clock has moved on (whole,
// or in pieces as a port whose own buffer wraps would), and a capture sink
// that on each notification services the miniport and reads until a read
// returns nothing. At surprise removal and removal of their device the pins
// are closed, as the audio stack closes its own, unless an application holds
// them and closes them itself.

#include "platform/portcls/PortCls.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
} // namespace kernel

namespace portcls {

class TestMidiPins {
public:
    // `closedAtRemoval` false: the pins stay open across a removal until Close.
    explicit TestMidiPins(bool closedAtRemoval = true);
    ~TestMidiPins();
    TestMidiPins(const TestMidiPins&) = delete;
    TestMidiPins& operator=(const TestMidiPins&) = delete;

    // The streaming pin of that direction on a MIDI subdevice; the handle, or -1 with the status.
    int Open(kernel::DeviceObject* physical, const std::u16string& name, bool capture, NTSTATUS* status = nullptr);
    // Steps through the states between the pin's and `target`.
    NTSTATUS SetState(int pin, KSSTATE target);
    // Queues an application's bytes and offers them; `piece` > 0 offers at most that many at a time.
    void Write(int pin, const std::vector<uint8_t>& bytes, uint32_t piece = 0);
    void Close(int pin);
    void CloseAll();

    struct Counts {
        uint64_t bytesOut = 0;  // taken by the stream's writes
        uint64_t offers = 0;    // writes with bytes
        uint64_t shortOffers = 0;
        uint64_t bytesIn = 0;   // read from a capture stream
        uint64_t notifications = 0;
    };
    Counts GetCounts(int pin) const;
    // Bytes still waiting to be taken.
    size_t Queued(int pin) const;
    const std::vector<uint8_t>& Captured(int pin) const;
    // One line: name, direction, bytes and offers.
    std::string Report(int pin) const;

private:
    class Pin;
    void OnRemoval(kernel::DeviceObject* device);

    const bool mClosedAtRemoval;
    const uint64_t mRemovalListener;
    std::vector<std::unique_ptr<Pin>> mPins;
};

} // namespace portcls
