/*
 * Implements the holder's tables and the bus driver's two callbacks. Each callback looks up its
 * target under mTableLock, raises mCallbacksInFlight before dropping the lock, does its work
 * unlocked and then calls CallbackDone. Each Clear call nulls its entry under the same lock and
 * then waits in WaitForCallbacks until the count is zero. ReleaseBus unregisters the callbacks
 * before giving back the interface reference, and Teardown runs it and then forgets the lower
 * devices.
 */
#include "wdm/AdapterDevice.h"

#include "platform/kernel/DeviceObject.h"
#include "wdm/MidiMiniport.h"
#include "wdm/WaveMiniport.h"
#include "wdm/WaveStream.h"

#include <thread>

namespace wdm {

namespace {

// MIDI bytes an event carries, by its code index.
constexpr uint8_t kMidiBytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

} // namespace

AdapterDevice::AdapterDevice(kernel::DeviceObject* portClsDevice, kernel::DeviceObject* physical, kernel::DeviceObject* topOfStack,
                             uint32_t instance)
    : mPortClsDevice(portClsDevice), mTopOfStack(topOfStack), mPhysicalDevice(physical), mInstance(instance)
{
}

AdapterDevice* AdapterDevice::Of(kernel::DeviceObject* portClsDevice)
{
    if (portClsDevice == nullptr || portClsDevice->DeviceExtension == nullptr) {
        return nullptr;
    }
    // The holder sits right after the kHolderExtensionSize bytes Port Class owns at the start of
    // the extension, matching the size AddDevice asks for.
    return reinterpret_cast<AdapterDevice*>(static_cast<uint8_t*>(portClsDevice->DeviceExtension) + kHolderExtensionSize);
}

void AdapterDevice::SetMidiMiniport(uint32_t cable, MidiMiniport* miniport)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    mMidiMiniports[cable] = miniport;
    kernel::KeReleaseSpinLock(&mTableLock, old);
}

void AdapterDevice::ClearMidiMiniport(uint32_t cable, MidiMiniport* miniport)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    // Only the miniport that set the entry clears it, so a later miniport already in the slot
    // stays.
    if (mMidiMiniports[cable] == miniport) {
        mMidiMiniports[cable] = nullptr;
    }
    kernel::KeReleaseSpinLock(&mTableLock, old);
    // Waits out every callback in flight, not only those for this cable, so once this returns none
    // can still be using the miniport.
    WaitForCallbacks();
}

void AdapterDevice::SetWaveMiniport(uint32_t index, WaveMiniport* miniport)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    mWaveMiniports[index] = miniport;
    kernel::KeReleaseSpinLock(&mTableLock, old);
}

void AdapterDevice::ClearWaveMiniport(uint32_t index, WaveMiniport* miniport)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    if (mWaveMiniports[index] == miniport) {
        mWaveMiniports[index] = nullptr;
    }
    kernel::KeReleaseSpinLock(&mTableLock, old);
    WaitForCallbacks();
}

void AdapterDevice::SetWaveStream(WaveMiniport* miniport, uint32_t direction, WaveStream* stream)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    // WavePeriodCallback reads mStreams under this lock, so writes take the lock too.
    miniport->mStreams[direction] = stream;
    kernel::KeReleaseSpinLock(&mTableLock, old);
}

void AdapterDevice::ClearWaveStream(WaveMiniport* miniport, uint32_t direction)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    miniport->mStreams[direction] = nullptr;
    kernel::KeReleaseSpinLock(&mTableLock, old);
    WaitForCallbacks();
}

WaveMiniport* AdapterDevice::WaveMiniportAt(uint32_t index)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    // Out-of-range indices give null rather than reading past the table.
    WaveMiniport* miniport = index < kWaveIndices ? mWaveMiniports[index] : nullptr;
    kernel::KeReleaseSpinLock(&mTableLock, old);
    return miniport;
}

MidiMiniport* AdapterDevice::MidiMiniportAt(uint32_t cable)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    MidiMiniport* miniport = cable < kMidiCables ? mMidiMiniports[cable] : nullptr;
    kernel::KeReleaseSpinLock(&mTableLock, old);
    return miniport;
}

void AdapterDevice::WaitForCallbacks()
{
    // The loop yields the thread, which needs a level at which waiting is allowed.
    kernel::AssertBelowDispatch("waiting out the bus driver's callbacks");
    for (;;) {
        kernel::Irql old;
        kernel::KeAcquireSpinLock(&mTableLock, &old);
        // The count is read under the lock that callbacks raise it under. The lock is dropped
        // before yielding so the callbacks can finish.
        const uint32_t inFlight = mCallbacksInFlight;
        kernel::KeReleaseSpinLock(&mTableLock, old);
        if (inFlight == 0) {
            return;
        }
        std::this_thread::yield();
    }
}

void AdapterDevice::CallbackDone()
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mTableLock, &old);
    --mCallbacksInFlight;
    kernel::KeReleaseSpinLock(&mTableLock, old);
}

void AdapterDevice::RegisterCallbacks()
{
    // The holder itself is the context, which is how the static callbacks find it.
    mAudioInterface.RegisterCallbacks(mAudioInterface.Context, this, MIDIInputCallback, WavePeriodCallback);
    mCallbacksRegistered = true;
}

void AdapterDevice::UnregisterCallbacks()
{
    // Registering nulls detaches the callbacks; this is skipped when none were registered or the
    // interface has no register function.
    if (mCallbacksRegistered && mAudioInterface.RegisterCallbacks != nullptr) {
        mAudioInterface.RegisterCallbacks(mAudioInterface.Context, nullptr, nullptr, nullptr);
    }
    mCallbacksRegistered = false;
}

void AdapterDevice::ReleaseBus()
{
    // Callbacks are unregistered first so none can run on an interface whose reference has already
    // been given back.
    UnregisterCallbacks();
    if (mInterfaceReferenced && mAudioInterface.InterfaceDereference != nullptr) {
        mAudioInterface.InterfaceDereference(mAudioInterface.Context);
    }
    mInterfaceReferenced = false;
}

void AdapterDevice::Teardown()
{
    ReleaseBus();
    mTopOfStack = nullptr;
    mPhysicalDevice = nullptr;
}

protocol::NtStatus AdapterDevice::MIDIInputCallback(void* context, uint32_t* event)
{
    auto* holder = static_cast<AdapterDevice*>(context);
    if (holder == nullptr || event == nullptr) {
        return 0;
    }
    const uint32_t word = *event;
    // The top four bits pick the cable, and bits 24 to 27 index kMidiBytes for how many of the low
    // three bytes are passed on. For 0x19903C64 the cable is 1, the index is 9 and the bytes are
    // 0x90, 0x3C and 0x64.
    const uint32_t cable = word >> 28;
    if (cable >= kMidiCables) {
        return 0;
    }
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&holder->mTableLock, &old);
    MidiMiniport* miniport = holder->mMidiMiniports[cable];
    // Only a found miniport is counted, so the early return below leaves the count unchanged.
    holder->mCallbacksInFlight += miniport != nullptr ? 1 : 0;
    kernel::KeReleaseSpinLock(&holder->mTableLock, old);
    if (miniport == nullptr) {
        return 0;
    }
    const uint8_t bytes[3] = {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    // The port is notified only when the bytes were taken, that is, only while capture runs.
    if (miniport->PutInput(bytes, kMidiBytes[(word >> 24) & 0xF])) {
        miniport->NotifyPort();
    }
    holder->CallbackDone();
    return 0;
}

protocol::NtStatus AdapterDevice::WavePeriodCallback(void* context, uint32_t deviceIndex, uint32_t direction)
{
    auto* holder = static_cast<AdapterDevice*>(context);
    if (holder == nullptr || deviceIndex >= kWaveIndices || direction > 1) {
        return 0;
    }
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&holder->mTableLock, &old);
    WaveMiniport* miniport = holder->mWaveMiniports[deviceIndex];
    WaveStream* stream = miniport != nullptr ? miniport->mStreams[direction] : nullptr;
    portcls::IServiceGroup* group = stream != nullptr ? stream->ServiceGroup() : nullptr;
    portcls::IPortWaveCyclic* port = miniport != nullptr ? miniport->Port() : nullptr;
    // Everything Notify needs is fetched under the lock. The callback is counted only when it will
    // call Notify, which it does after releasing the lock.
    const bool notify = group != nullptr && port != nullptr;
    holder->mCallbacksInFlight += notify ? 1 : 0;
    kernel::KeReleaseSpinLock(&holder->mTableLock, old);
    if (notify) {
        port->Notify(group);
        holder->CallbackDone();
    }
    return 0;
}

} // namespace wdm
