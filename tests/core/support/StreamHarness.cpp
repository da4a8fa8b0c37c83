/*
 * Drives and checks audio through the device. UseChannels sets the masks, snapshots the unit's
 * status words, attaches the per-channel arrays and installs a period observer. The observer fills
 * output arrays before each move and checks input arrays after it. Input samples must continue the
 * pattern on each channel, and each status value must match its snapshot, the unit's current word,
 * or the filler form. Output continuity is checked from the unit's capture in TakeOutput, and
 * Rebase resets every count.
 */
#include "tests/core/support/StreamHarness.h"

#include "sim/StreamPacketFormat.h"

namespace coretest {

namespace {

constexpr uint32_t kChannels = 18;

size_t ArrayIndex(core::StreamDirection direction, uint32_t half, uint32_t channel)
{
    // The arrays are laid out as [direction][half][channel], 72 in all. For example, if the
    // direction converts to 1, half 0 and channel 3 give (2 + 0) * 18 + 3 = 39.
    return (uint32_t(direction) * 2 + half) * kChannels + channel;
}

bool Follows(std::optional<uint32_t>& last, uint32_t sample, uint32_t channel)
{
    // Returns true for a gap: the sample is on the wrong channel, or it is not the successor of
    // the last one. The first sample seen is checked only for its channel. last is updated even
    // after a gap, so a single jump counts once.
    const bool gap = sim::PatternChannel(sample) != channel || (last && sample != sim::NextPatternSample(*last));
    last = sample;
    return gap;
}

} // namespace

StreamHarness::StreamHarness(sim::VirtualClock& clock, TestPlatformDevice& device)
    : mClock(clock), mDevice(device), mArrays(4 * kChannels)
{
}

StreamHarness::~StreamHarness()
{
    // The observer is removed first, so the device no longer calls into the harness, and then the
    // arrays the harness owns are detached.
    mDevice.SetPeriodObserver(nullptr);
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            mDevice.AttachChannelArray(core::StreamDirection::Input, half, channel, nullptr);
            mDevice.AttachChannelArray(core::StreamDirection::Output, half, channel, nullptr);
        }
    }
}

void StreamHarness::UseChannels(uint32_t inputMask, uint32_t outputMask)
{
    mDevice.SetInputChannelMask(inputMask);
    mDevice.SetOutputChannelMask(outputMask);
    // The masks are read back from the device, so the checks cover the masks the device actually
    // uses.
    mInputMask = mDevice.InputMask();
    mOutputMask = mDevice.OutputMask();
    // A word that is not live is stored as nullopt, meaning only filler is expected at that index.
    for (uint32_t i = 0; i < 64; ++i) {
        mStatusTable[i] = mDevice.SimUnit().UnitStatusWordIsLive(i)
                              ? std::optional<uint32_t>(mDevice.SimUnit().UnitStatusWord(i))
                              : std::nullopt;
    }
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            for (core::StreamDirection direction : {core::StreamDirection::Input, core::StreamDirection::Output}) {
                mDevice.AttachChannelArray(direction, half, channel,
                                           mArrays[ArrayIndex(direction, half, channel)].data());
            }
        }
    }
    mDevice.SetPeriodObserver([this](uint32_t half, uint32_t frames, TestPlatformDevice::MovePhase phase) {
        if (phase == TestPlatformDevice::MovePhase::Before) {
            FillOutput(half, frames);
        } else {
            CheckInput(half, frames);
        }
    });
}

void StreamHarness::FillOutput(uint32_t half, uint32_t frames)
{
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        // Only masked channels are filled. mNextOutputFrame advances once per buffer, so every
        // channel carries the same frame numbers.
        if (mOutputMask >> channel & 1) {
            Words& words = mArrays[ArrayIndex(core::StreamDirection::Output, half, channel)];
            for (uint32_t f = 0; f < frames; ++f) {
                words[f] = sim::PatternSample(channel, mNextOutputFrame + f);
            }
        }
    }
    mNextOutputFrame += frames;
}

void StreamHarness::CheckInput(uint32_t half, uint32_t frames)
{
    ++mInput.mBuffers;
    mInput.mFrames += frames;
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (mInputMask >> channel & 1) {
            const Words& words = mArrays[ArrayIndex(core::StreamDirection::Input, half, channel)];
            for (uint32_t f = 0; f < frames; ++f) {
                // Follows returns a bool, which adds 0 or 1.
                mInput.mGaps += Follows(mLastInput[channel], words[f], channel);
            }
        }
    }
    const uint32_t* index = mDevice.StatusIndexWords();
    const uint32_t* value = mDevice.StatusValueWords();
    for (uint32_t f = 0; f < frames; ++f) {
        // The index is masked to 63 to stay inside the 64-entry table.
        mInput.mStatusMismatches += !StatusValueFits(index[f] & 63, value[f]);
    }
}

// A live word is the one seen before or the unit's word now (a hand or the
// motor moved it since); a filler word has the filler's form.
bool StreamHarness::StatusValueFits(uint32_t index, uint32_t value)
{
    std::optional<uint32_t>& last = mStatusTable[index];
    if (!last) {
        return sim::UnitRecordStream::IsFillerWord(index, value);
    }
    if (value == *last) {
        return true;
    }
    // On a mismatch the snapshot is refreshed from the unit. A word the unit has changed is
    // accepted once it matches and becomes the new expectation.
    last = mDevice.SimUnit().UnitStatusWord(index);
    return value == *last;
}

std::optional<sim::Cycles> StreamHarness::RunUntilLocked(sim::Cycles limit)
{
    const sim::Cycles start = mClock.Now();
    // A break clears the lock only at the next completion of half A.
    if (!mClock.RunUntil([this] { return mDevice.Status().mSyncLock != 0 && !mDevice.IsStreamBroken(); }, limit)) {
        return std::nullopt;
    }
    return mClock.Now() - start;
}

void StreamHarness::Rebase()
{
    // Whatever the unit has captured so far is discarded, so TakeOutput only sees samples from
    // after this point.
    mDevice.SimUnit().TakePlaybackSamples();
    mLastInput = {};
    mLastOutput = {};
    mInput = {};
    mOutput = {};
}

OutputCheck StreamHarness::TakeOutput()
{
    const sim::UnitPlaybackStream::ChannelSamples samples = mDevice.SimUnit().TakePlaybackSamples();
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        for (uint32_t sample : samples[channel]) {
            ++mOutput.mSamples;
            // mLastOutput persists across calls, so continuity is checked across the boundary
            // between captures. mOutput accumulates until Rebase.
            mOutput.mGaps += Follows(mLastOutput[channel], sample, channel);
        }
    }
    return mOutput;
}

} // namespace coretest
