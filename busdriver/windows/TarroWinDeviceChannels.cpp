// Which device channels the stream carries, and where their samples go: the
// host clients claim channels through use counts, and the engine wrapper
// turns the claimed channels into the interleavers' tables and the stream's
// channel masks before the next buffer.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/SpinLock.h"

namespace windows {

namespace {

bool Has(uint64_t mask, uint32_t channel) { return ((mask >> channel) & 1) != 0; }

} // namespace

uint32_t TarroWinDevice::UseInputChannel(uint32_t channel, uint32_t on)
{
    UseChannel(channel, channel, on != 0);
    return 0;
}

uint32_t TarroWinDevice::UseOutputChannel(uint32_t channel, uint32_t on)
{
    UseChannel(channel, kDeviceChannels + channel, on != 0);
    return 0;
}

void TarroWinDevice::UseChannel(uint32_t channel, uint32_t slot, bool on)
{
    if (channel >= kDeviceChannels) {
        return;
    }
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mChannelLock, &previous);
    if (on) {
        if (mChannelUseCount[slot]++ == 0) {
            mActiveHalves[slot] = mChannelHalves[slot];
        }
    } else if (mChannelUseCount[slot] != 0 && --mChannelUseCount[slot] == 0) {
        mActiveHalves[slot] = {};
    }
    kernel::KeReleaseSpinLock(&mChannelLock, previous);
}

bool TarroWinDevice::ClientUsesOutput(uint32_t channel) const
{
    return (mSharedBufferMode && Has(mAsioOutputMask, channel)) ||
           (AudioClientInterface::mAudioRunning && Has(AudioClientInterface::mOutputMask, channel)) ||
           (mClientStreams.Active() && Has(mClientStreams.OutputChannels(), channel));
}

void TarroWinDevice::ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle)
{
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
    mPeriodRest = {};
    for (std::atomic<bool>* changed : {&mChannelsChanged, &mWdmChannelsChanged, &mDirectChannelsChanged}) {
        if (changed->exchange(false)) {
            mRebuildTables = true;
        }
    }
    if (mRebuildTables) {
        RebuildChannelTables();
    }
    core::TarroBaseDevice::ProcessBuffer(half, rxStartCycle, txStartCycle);
    const PeriodRest rest = mPeriodRest;
    kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    FinishPeriod(rest);
}

void TarroWinDevice::RebuildChannelTables()
{
    // A reader still holds the spare set: try again at the next buffer.
    ChannelTables* tables = mChannelTables.Spare();
    if (tables == nullptr) {
        return;
    }
    mRebuildTables = false;

    ChannelHalfPair active[kChannelSlots];
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mChannelLock, &previous);
        for (uint32_t slot = 0; slot < kChannelSlots; ++slot) {
            active[slot] = mActiveHalves[slot];
        }
        kernel::KeReleaseSpinLock(&mChannelLock, previous);
    }

    *tables = {};
    uint32_t inputMask = 0;
    uint32_t inputs = 0;
    tables->mInputTableA[inputs] = mStatusIndex;
    tables->mInputTableB[inputs] = mStatusIndex;
    ++inputs;
    for (uint32_t channel = 0; channel < kDeviceChannels; ++channel) {
        const ChannelHalfPair& halves = active[channel];
        if (halves.mHalfA != nullptr && halves.mHalfB != nullptr) {
            inputMask |= 1u << channel;
            tables->mInputTableA[inputs] = halves.mHalfA;
            tables->mInputTableB[inputs] = halves.mHalfB;
            ++inputs;
        }
    }
    tables->mInputTableA[inputs] = mStatusValue;
    tables->mInputTableB[inputs] = mStatusValue;

    uint32_t outputMask = 0;
    uint32_t outputs = 0;
    for (uint32_t channel = 0; channel < kDeviceChannels; ++channel) {
        const ChannelHalfPair& halves = active[kDeviceChannels + channel];
        if (halves.mHalfA == nullptr || halves.mHalfB == nullptr) {
            continue;
        }
        outputMask |= 1u << channel;
        const bool fed = ClientUsesOutput(channel);
        tables->mOutputTableA[outputs] = fed ? halves.mHalfA : SilenceBuffer();
        tables->mOutputTableB[outputs] = fed ? halves.mHalfB : SilenceBuffer();
        ++outputs;
    }

    mChannelTables.Publish(*tables);
    // A change breaks the stream; its resynchronisation writes the new masks.
    SetInputChannelMask(inputMask);
    SetOutputChannelMask(outputMask);
}

void TarroWinDevice::ProcessHostClients(uint32_t half)
{
    const uint64_t asio = mSharedBufferMode ? mAsioOutputMask.load() : 0;
    {
        // Counted before the flag is read: a stop that clears it then waits.
        InFlightCount::Scope running(mDirectInFlight);
        if (AudioClientInterface::mAudioRunning) {
            NoteDirectFrames();
            const uint64_t direct = AudioClientInterface::mOutputMask;
            ProcessClientPeriod(half, direct & ~asio, direct & asio);
        }
    }
    if (mClientStreams.Active()) {
        const uint64_t others = asio | (AudioClientInterface::mAudioRunning ? AudioClientInterface::mOutputMask.load() : 0);
        const uint64_t wdm = mClientStreams.OutputChannels();
        mClientStreams.ProcessWdmPeriod(half, wdm & ~others, wdm & others);
    }
}

void TarroWinDevice::NoteDirectFrames()
{
    // The engine's floor at high rates can move the size in use under a
    // running client: it is asked to stop, as the ASIO host is to reset.
    uint32_t started = mDirectFrames;
    const uint32_t inUse = GetBufferFrames();
    if (started != 0 && inUse != started && mDirectFrames.compare_exchange_strong(started, inUse)) {
        QueueSizeChangeEvent();
    }
}

} // namespace windows
