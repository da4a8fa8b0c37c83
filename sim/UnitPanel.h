#pragma once
// The unit's LEDs and motor faders as the host's register writes left them.

#include <cstdint>
#include <map>
#include <optional>

namespace sim {

class UnitPanel {
public:
    // A write to the LED register: (state << 16) | LED address.
    void LedWritten(uint32_t value) { mLeds[uint16_t(value)] = uint16_t(value >> 16); }
    // A write to the fader register: (position << 16) | fader index.
    void FaderWritten(uint32_t value) { mFaders[uint16_t(value)] = uint16_t(value >> 16); }

    // Nothing for an LED or fader the host never wrote.
    std::optional<uint16_t> Led(uint16_t address) const { return Find(mLeds, address); }
    std::optional<uint16_t> Fader(uint16_t index) const { return Find(mFaders, index); }
    const std::map<uint16_t, uint16_t>& Leds() const { return mLeds; }
    const std::map<uint16_t, uint16_t>& Faders() const { return mFaders; }

private:
    static std::optional<uint16_t> Find(const std::map<uint16_t, uint16_t>& map, uint16_t key)
    {
        auto found = map.find(key);
        return found == map.end() ? std::nullopt : std::optional<uint16_t>(found->second);
    }

    std::map<uint16_t, uint16_t> mLeds;   // address -> state
    std::map<uint16_t, uint16_t> mFaders; // index -> position
};

} // namespace sim
