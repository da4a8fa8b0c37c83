#pragma once
// The settings pump's steps, in the order the unit takes them. Each compares a
// working field with its applied twin; taking a step copies the field into the
// applied copy and says what the device has to do about it.

#include "protocol/SettingsBlock.h"

#include <cstdint>

namespace core {

enum class SettingsStepKind : uint32_t {
    None, // the applied copy matches the working copy
    RateClock,
    ControlProtocol,
    ConverterDelay,
    Parameter16,
    Latency,
    StreamMask, // mParameter24, mParameter28 or one of the always-streaming masks
    MasterFaderMode,
    OverloadThreshold,
    Parameter48,
    CoaxSource,
    Parameter56,
};

struct SettingsStep {
    SettingsStepKind mKind;
    uint32_t mValue; // the field's new value; the clock for RateClock
    // RateClock: the rate. Parameter48: the applied coaxial source.
    // CoaxSource: the applied mParameter48.
    uint32_t mOther;
};

SettingsStep TakeSettingsStep(const protocol::SettingsBlock& working, protocol::SettingsBlock& applied);

} // namespace core
