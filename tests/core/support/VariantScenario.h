#pragma once
// A script for the host-variant layer: inputs on a surface of its own, the
// cable-4 bytes each one sends, and the fields at the end. An input is one of
//   "press 2E", "release 37"      a button by its code
//   "turn 8 +2"                   an encoder by the counter's change
//   "host B0 33 01"               the host's channel messages, as hex
//   "write 0 Pan"                 a host display write: start position, text
// The display writes go out with the scenario's device byte (0x14 unless set).

#include "tests/core/support/SurfaceSupport.h"

#include <cstdint>
#include <span>
#include <string>

namespace coretest {

struct VariantStep {
    const char* mInput;
    const char* mSent; // as ShowMidi writes it
};

class VariantScenario {
public:
    explicit VariantScenario(uint8_t mode, core::SurfaceLayout layout = core::SurfaceLayout::B);

    // Each step in turn; "" when every step sent what it should, else one
    // line per step that did not.
    std::string Run(std::span<const VariantStep> steps);
    // One input; what it sent.
    std::string Input(const std::string& input);
    void SetDeviceByte(uint8_t byte) { mDeviceByte = byte; }

    // The named fields ("page step assign"), as "page=1 step=2 assign=0".
    // Names: page assign band strip step eq pending auxsel last saved noassign
    // shared.
    std::string Fields(const std::string& names) const;
    // The LEDs that are on among `leds` ("87 88 89 10 11 12 13"), as "87 11".
    std::string LitLeds(const std::string& leds) const;

    CapturedSurface& captured() { return mCaptured; }
    core::SurfaceEmulator& surface() { return mCaptured.surface(); }

private:
    void Button(uint16_t code, uint8_t event);
    void Turn(uint32_t encoder, int32_t delta);

    CapturedSurface mCaptured;
    SurfaceWords mWords;
    uint8_t mDeviceByte = 0x14;
};

} // namespace coretest
