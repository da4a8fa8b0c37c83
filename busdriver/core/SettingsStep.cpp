/*
 * Works out the next single change to push to the device by comparing a working settings block
 * with its applied copy. Each call copies at most one differing field from working into applied
 * and returns what kind of change it was, its new value and, for some kinds, a companion value. A
 * caller repeats the call until it gets None; the applied copy then matches the working copy for
 * every field checked here. Rate and clock count as one step and are checked first. The coaxial
 * pair carries each other's applied value so the device sees both together.
 */
#include "busdriver/core/SettingsStep.h"

namespace core {

using protocol::SettingsBlock;

SettingsStep TakeSettingsStep(const SettingsBlock& working, SettingsBlock& applied)
{
    if (working.mClockSource != applied.mClockSource || working.mSampleRate != applied.mSampleRate) {
        applied.mClockSource = working.mClockSource;
        applied.mSampleRate = working.mSampleRate;
        // Clock and rate are copied and reported together, so a clock change always goes out with
        // the rate it belongs to; mOther carries the rate.
        return {SettingsStepKind::RateClock, working.mClockSource, working.mSampleRate};
    }

    // Compares one field through a member pointer and, if it differs, copies it into applied so
    // the next call moves past it.
    auto take = [&](uint32_t SettingsBlock::*field) {
        if (working.*field == applied.*field) {
            return false;
        }
        applied.*field = working.*field;
        return true;
    };
    struct Plain {
        uint32_t SettingsBlock::*mField;
        SettingsStepKind mKind;
    };
    // Step order up to the three routing fields, whose indicators need more.
    static constexpr Plain kPlainSteps[] = {
        {&SettingsBlock::mControlProtocol, SettingsStepKind::ControlProtocol},
        {&SettingsBlock::mConverterDelay, SettingsStepKind::ConverterDelay},
        {&SettingsBlock::mParameter16, SettingsStepKind::Parameter16},
        {&SettingsBlock::mLatency, SettingsStepKind::Latency},
        {&SettingsBlock::mParameter24, SettingsStepKind::StreamMask},
        {&SettingsBlock::mParameter28, SettingsStepKind::StreamMask},
        {&SettingsBlock::mInputStreamMask, SettingsStepKind::StreamMask},
        {&SettingsBlock::mOutputStreamMask, SettingsStepKind::StreamMask},
        {&SettingsBlock::mMasterFaderMode, SettingsStepKind::MasterFaderMode},
        {&SettingsBlock::mOverloadThreshold, SettingsStepKind::OverloadThreshold},
    };
    // Only the first differing field in table order is taken; any later differences wait for later
    // calls.
    for (const Plain& step : kPlainSteps) {
        if (take(step.mField)) {
            return {step.mKind, working.*step.mField, 0};
        }
    }
    if (take(&SettingsBlock::mParameter48)) {
        // mOther is the applied coaxial source, which may still differ from working here because
        // the coax step comes next.
        return {SettingsStepKind::Parameter48, working.mParameter48, applied.mCoaxSource};
    }
    if (take(&SettingsBlock::mCoaxSource)) {
        // applied.mParameter48 already equals working here: had it differed, the step above would
        // have taken it and returned.
        return {SettingsStepKind::CoaxSource, working.mCoaxSource, applied.mParameter48};
    }
    if (take(&SettingsBlock::mParameter56)) {
        return {SettingsStepKind::Parameter56, working.mParameter56, 0};
    }
    return {SettingsStepKind::None, 0, 0};
}

} // namespace core
