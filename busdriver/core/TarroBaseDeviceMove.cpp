// The core's own move of one buffer between the packets and the channel
// arrays the platform attached. The platform layer that shares its buffers
// with the clients replaces it and keeps the same check.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

namespace {

// Read by the output routine for an enabled channel nobody supplies; never
// written.
uint32_t gSilence[kMaxBufferFrames] = {};

bool ListIsCurrent(const FrameList& list, uint32_t frames, uint32_t mask, uint32_t count)
{
    return list.mFrames == frames && list.mCapacity == frames && list.mChannelMask == mask &&
           list.mChannelCount == count;
}

} // namespace

bool TarroBaseDevice::InputListIsCurrent(const FrameList& list) const
{
    return ListIsCurrent(list, mEngineFrames, mInputMask, mInputChannelCount);
}

bool TarroBaseDevice::OutputListIsCurrent(const FrameList& list) const
{
    return ListIsCurrent(list, mEngineFrames, mOutputMask, mOutputChannelCount);
}

void TarroBaseDevice::AttachChannelArray(StreamDirection direction, uint32_t half, uint32_t channel, uint32_t* words)
{
    if (half > 1 || channel >= kMaxChannels) {
        return;
    }
    (direction == StreamDirection::Input ? mInputArrays : mOutputArrays)[half][channel] = words;
}

void TarroBaseDevice::MoveSamples(uint32_t half, FrameList& inputList, FrameList& outputList)
{
    if (MoveChannelArrays(half, inputList, outputList)) {
        DecodeUnitStatus();
    }
}

bool TarroBaseDevice::MoveChannelArrays(uint32_t half, FrameList& inputList, FrameList& outputList)
{
    if (half > 1 || mInputRoutine == nullptr || mOutputRoutine == nullptr || !InputListIsCurrent(inputList) ||
        !OutputListIsCurrent(outputList)) {
        return false;
    }

    uint32_t* inputTable[kMaxInputWidth];
    FillInputTable(inputTable, mInputArrays[half]);

    uint32_t* outputTable[kMaxOutputWidth];
    uint32_t entries = 0;
    for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
        if (mOutputMask & (1u << channel)) {
            uint32_t* words = mOutputArrays[half][channel];
            outputTable[entries++] = words != nullptr ? words : gSilence;
        }
    }

    mInputRoutine(inputList, inputTable);
    mOutputRoutine(outputList, outputTable);
    return true;
}

void TarroBaseDevice::TakeStatusOnly(const FrameList& inputList)
{
    uint32_t* table[kMaxInputWidth];
    FillInputTable(table, nullptr);
    mInputRoutine(inputList, table);
}

void TarroBaseDevice::FillInputTable(uint32_t** table, uint32_t* const* channelArrays)
{
    uint32_t entries = 0;
    table[entries++] = mStatusIndex;
    for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
        if (mInputMask & (1u << channel)) {
            uint32_t* words = channelArrays != nullptr ? channelArrays[channel] : nullptr;
            table[entries++] = words != nullptr ? words : mDiscardWords;
        }
    }
    table[entries] = mStatusValue;
}

// Part of a list already travels in submitted packets (the frames that
// spilled over from the other half): a list that is not moved would send
// whatever those slots held from an earlier run.
void TarroBaseDevice::SilenceOutputList(const FrameList& list)
{
    if (list.mSegmentCount == 0 || list.mChannelCount == 0 || list.mChannelCount > kMaxOutputWidth ||
        list.mFrames > kMaxBufferFrames) {
        return;
    }
    uint32_t* table[kMaxOutputWidth];
    for (uint32_t*& entry : table) {
        entry = gSilence;
    }
    SelectOutputRoutine(list.mChannelCount)(list, table);
}

// The unit cycles its 64 words one a frame, so the last 64 frames of a buffer
// hold every word's latest value.
void TarroBaseDevice::CarryUnitStatus()
{
    constexpr uint32_t kWords = sizeof mUnitStatus / sizeof mUnitStatus[0];
    const uint32_t frames = std::min(mEngineFrames, kMaxBufferFrames);
    static_assert(kWords == 64);
    uint64_t words = 0;
    for (uint32_t f = frames > kWords ? frames - kWords : 0; f < frames; ++f) {
        const uint32_t word = mStatusIndex[f] & (kWords - 1);
        mUnitStatus[word] = mStatusValue[f];
        words |= uint64_t(1) << word;
    }
    NoteStatusWordsReceived(mSurface, words);
}

} // namespace core
