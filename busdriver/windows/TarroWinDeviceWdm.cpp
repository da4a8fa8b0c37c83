// The device as the WDM client stream engine and the WDM audio driver's
// rate request see it.
#include "busdriver/windows/TarroWinDevice.h"

#include <mutex>

namespace windows {

namespace {

bool IsUnitRate(uint32_t hz) { return hz == 44100 || hz == 48000 || hz == 88200 || hz == 96000; }

} // namespace

bool TarroWinDevice::ConverterDelayOn()
{
    std::lock_guard guard(mSettingsLock);
    return mAppliedSettings.mConverterDelay != 0;
}

void TarroWinDevice::UseStreamChannel(bool output, uint32_t channel, bool on)
{
    if (output) {
        UseOutputChannel(channel, on ? 1 : 0);
    } else {
        UseInputChannel(channel, on ? 1 : 0);
    }
}

ChannelHalfPair TarroWinDevice::StreamChannelHalves(bool output, uint32_t channel)
{
    if (channel >= kDeviceChannels) {
        return {};
    }
    return mChannelHalves[output ? kDeviceChannels + channel : channel];
}

void TarroWinDevice::ChangeWdmSampleRate(uint32_t hz)
{
    // The ASIO host's buffers decide the rate while it holds them.
    if (mSharedBufferMode || !IsUnitRate(hz)) {
        return;
    }
    SetStreamRate(hz);
}

void TarroWinDevice::ReferenceAudioChild(int32_t) {}

} // namespace windows
