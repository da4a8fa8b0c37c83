// The channel halves every host client works on: allocated once per device,
// freed at removal once no host mapping of them is left, and the claims of
// the always-streaming channels.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Wait.h"
#include "protocol/AsioCommands.h"

namespace windows {

namespace {

bool Has(uint32_t mask, uint32_t channel) { return ((mask >> channel) & 1) != 0; }

} // namespace

uint32_t TarroWinDevice::AllocateChannelHalves()
{
    // A start after a stop keeps everything: clearing here would drop the
    // event reference and orphan a live session, and reset the claims
    // against unchanged last-applied masks.
    if (mHalvesAllocated) {
        return 0;
    }
    mHalvesAllocated = true;
    mResetRequest = 0;
    mSharedBufferMode = false;
    mAwaitingFirstOutputReady = true;
    mAsioOutputMask = 0;
    mHalfIndex = {};
    mSession.Clear();
    mDeferredOutput.Clear();
    for (uint32_t slot = 0; slot < kChannelSlots; ++slot) {
        mChannelUseCount[slot] = 0;
        mActiveHalves[slot] = {};
        // A half that cannot be had stays null: its channel never attaches.
        mChannelHalves[slot].mHalfA = static_cast<uint32_t*>(
            kernel::ExAllocatePoolZero(mKernel, kernel::PoolType::NonPaged, protocol::kChannelHalfBytes, kDriverPoolTag));
        mChannelHalves[slot].mHalfB = static_cast<uint32_t*>(
            kernel::ExAllocatePoolZero(mKernel, kernel::PoolType::NonPaged, protocol::kChannelHalfBytes, kDriverPoolTag));
    }
    for (uint32_t channel = 0; channel < kDeviceChannels; ++channel) {
        mAsioInputs[channel] = {};
        mAsioOutputs[channel] = {};
        // The direct-call client's period works on the same halves.
        mInputHalves[channel] = mChannelHalves[channel];
        mOutputHalves[channel] = mChannelHalves[kDeviceChannels + channel];
    }
    return 0;
}

void TarroWinDevice::FreeChannelHalves()
{
    // A host that still maps halves loses its mappings before the memory
    // goes, so that it can never see the pages used again.
    LockDeviceMutex();
    if (mSession.mProcess != nullptr || AnyMapping()) {
        EndSession(false);
    }
    UnlockDeviceMutex();
    DropAsioEvent();

    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mChannelLock, &previous);
    for (uint32_t slot = 0; slot < kChannelSlots; ++slot) {
        mActiveHalves[slot] = {};
    }
    kernel::KeReleaseSpinLock(&mChannelLock, previous);
    mRebuildTables = true;
    for (uint32_t channel = 0; channel < kDeviceChannels; ++channel) {
        mInputHalves[channel] = {};
        mOutputHalves[channel] = {};
    }
    for (ChannelHalfPair& pair : mChannelHalves) {
        for (uint32_t** half : {&pair.mHalfA, &pair.mHalfB}) {
            if (*half != nullptr) {
                kernel::ExFreePoolWithTag(mKernel, *half, kDriverPoolTag);
                *half = nullptr;
            }
        }
    }
    mHalvesAllocated = false;
}

void TarroWinDevice::StreamMasksChanged()
{
    const uint32_t inputs = mAppliedSettings.mInputStreamMask;
    const uint32_t outputs = mAppliedSettings.mOutputStreamMask;
    for (uint32_t channel = 0; channel < kDeviceChannels; ++channel) {
        if (Has(mLastInputStreamMask, channel) != Has(inputs, channel)) {
            UseInputChannel(channel, Has(inputs, channel) ? 1 : 0);
        }
        if (Has(mLastOutputStreamMask, channel) != Has(outputs, channel)) {
            UseOutputChannel(channel, Has(outputs, channel) ? 1 : 0);
        }
    }
    mLastInputStreamMask = inputs;
    mLastOutputStreamMask = outputs;
    mChannelsChanged = true;
}

void TarroWinDevice::LockDeviceMutex() { kernel::KeWaitForSingleObject(&mDeviceMutex, nullptr); }

void TarroWinDevice::UnlockDeviceMutex() { kernel::KeReleaseMutex(&mDeviceMutex, false); }

} // namespace windows
