/*
 * Each Indicator function maps one or two routing fields to an indicator value, or to nullopt when
 * the value has no mapping. SetIndicator writes only a present value, and ApplyIndicatorRule runs
 * all four against one settings block.
 */
#pragma once
// The four routing indicators of the status block, derived from the three
// routing fields. A value outside the rule leaves its indicator unchanged.

#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"

#include <cstdint>
#include <optional>

namespace protocol {

constexpr std::optional<uint8_t> Indicator52(uint32_t parameter48, uint32_t coaxSource)
{
    switch (parameter48) {
    case 1: return 6;
    case 2: return 2;
    case 3: return 3;
    // Choice 4 defers to the coax source and yields the same values as Indicator54.
    case 4:
        if (coaxSource == 1) {
            return 5;
        }
        if (coaxSource == 2) {
            return 4;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

constexpr std::optional<uint8_t> Indicator54(uint32_t coaxSource)
{
    switch (coaxSource) {
    case 1: return 5;
    case 2: return 4;
    default: return std::nullopt;
    }
}

constexpr std::optional<uint8_t> Indicator53(uint32_t parameter56)
{
    switch (parameter56) {
    case 1: return 6;
    case 2: return 5;
    default: return std::nullopt;
    }
}

constexpr std::optional<uint8_t> Indicator55(uint32_t parameter56)
{
    switch (parameter56) {
    case 1: return 5;
    case 2: return 1;
    default: return std::nullopt;
    }
}

// On nullopt the indicator keeps what it already holds, such as InitialStatus's zero.
constexpr void SetIndicator(uint8_t& indicator, std::optional<uint8_t> value)
{
    if (value) {
        indicator = *value;
    }
}

// All four at once, as at plug-in.
constexpr void ApplyIndicatorRule(StatusBlock& status, const SettingsBlock& settings)
{
    // Example: mParameter48 4 with mCoaxSource 2 sets both indicator 52 and indicator 54 to 4.
    SetIndicator(status.mIndicator52, Indicator52(settings.mParameter48, settings.mCoaxSource));
    SetIndicator(status.mIndicator53, Indicator53(settings.mParameter56));
    SetIndicator(status.mIndicator54, Indicator54(settings.mCoaxSource));
    SetIndicator(status.mIndicator55, Indicator55(settings.mParameter56));
}

} // namespace protocol
