// The functional device's side of the direct-call interface: its
// publication at the main unit's start, the entry a kernel client calls,
// the MIDI both ways, the size-change event at passive level, and what the
// client is told and given back at removal.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/DirectCallInterface.h"
#include "busdriver/windows/DirectCallPublications.h"
#include "busdriver/windows/DirectCallWithdrawal.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Registry.h"

#include <bit>
#include <cstring>

namespace windows {

namespace {

constexpr char kDriverFileName[] = "vexa.sys";
constexpr uint32_t kInterfaceVersion = 1;

bool WriteAddress(kernel::Kernel& kernel, kernel::HANDLE key, const char16_t* low, const char16_t* high, uint64_t address)
{
    const uint32_t halves[2] = {uint32_t(address), uint32_t(address >> 32)};
    return kernel::NT_SUCCESS(kernel::ZwSetValueKey(kernel, key, low, 0, kernel::REG_DWORD, &halves[0], sizeof halves[0])) &&
           kernel::NT_SUCCESS(kernel::ZwSetValueKey(kernel, key, high, 0, kernel::REG_DWORD, &halves[1], sizeof halves[1]));
}

} // namespace

uint32_t VexaDevice::GetDirectCallInterface(void* device, protocol::DirectCallInfo* record)
{
    if (record == nullptr) {
        return core::kResultFailed;
    }
    std::memcpy(record->mFileName, kDriverFileName, sizeof kDriverFileName);
    record->mInterface = reinterpret_cast<uint64_t>(DirectCallPublications::InterfaceOf(device));
    record->mVersion = kInterfaceVersion;
    return core::kResultOk;
}

void VexaDevice::PublishDirectCallInterface()
{
    const auto interfaceClass = std::bit_cast<kernel::GUID>(protocol::GUID_DirectCallInterface);
    std::u16string link;
    if (!kernel::NT_SUCCESS(kernel::IoRegisterDeviceInterface(PhysicalDevice(), &interfaceClass, nullptr, &link))) {
        return;
    }
    AudioClientInterface::mInterfaceLink = link;
    // A missing object still publishes: the entry then hands out null.
    mDirectCallInterface = DirectCallInterface::Create(GetKernel(), *this);

    kernel::HANDLE key = 0;
    if (!kernel::NT_SUCCESS(kernel::IoOpenDeviceInterfaceRegistryKey(GetKernel(), link, kernel::KEY_ALL_ACCESS, &key))) {
        return;
    }
    const void* published = static_cast<AudioClientInterface*>(this);
    const bool written =
        WriteAddress(GetKernel(), key, protocol::kValueEntryLow, protocol::kValueEntryHigh,
                     reinterpret_cast<uint64_t>(&VexaDevice::GetDirectCallInterface)) &&
        WriteAddress(GetKernel(), key, protocol::kValueDeviceLow, protocol::kValueDeviceHigh, reinterpret_cast<uint64_t>(published));
    kernel::ZwClose(GetKernel(), key);
    // Enabled last: a client that finds the link finds the values and an
    // entry that answers for them.
    if (written && DirectCallPublications::Add(published, mDirectCallInterface)) {
        kernel::IoSetDeviceInterfaceState(GetKernel(), link, true);
    }
}

void VexaDevice::NotifyDirectCallClientOfRemoval()
{
    InFlightCount::Scope running(mDirectInFlight);
    const DirectEventCallback callback = mEventCallback;
    if (callback == nullptr) {
        return;
    }
    protocol::RemovalInfo info{0, protocol::kRemovalInfoSecond};
    callback(protocol::kEventStopUsingDevice, 0, &info, static_cast<AudioClientInterface*>(this));
}

void VexaDevice::WithdrawDirectCallInterface()
{
    if (!AudioClientInterface::mInterfaceLink.empty()) {
        WithdrawDirectCallLink(GetKernel(), AudioClientInterface::mInterfaceLink);
    }
}

void VexaDevice::ReleaseDirectCallInterface()
{
    DirectCallPublications::Remove(static_cast<AudioClientInterface*>(this));
    DirectCallInterface* object = mDirectCallInterface;
    mDirectCallInterface = nullptr;
    if (object == nullptr) {
        return;
    }
    // References the client kept reach an object that does nothing.
    object->ReleaseClientState();
    object->Release();
}

uint32_t VexaDevice::PutMIDIEvent(const uint32_t* event)
{
    return event != nullptr ? core::TarroBaseDevice::PutMIDIEvent(*event) : core::kResultFailed;
}

uint32_t VexaDevice::DeliverMIDIEvent(uint32_t event)
{
    DeliverToDirectCallClient(event);
    return 0;
}

void VexaDevice::QueueSizeChangeEvent()
{
    // One item serves every change until it runs.
    if (mSizeEventQueued.exchange(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    DeviceWorkItem* item = NewWorkItem(SizeChangeEventWork);
    if (item == nullptr || !QueueWorkItem(item, kernel::DelayedWorkQueue)) {
        mSizeEventQueued.store(0, std::memory_order_release);
    }
}

void VexaDevice::SizeChangeEventWork(DeviceWorkItem* item, VexaDevice* device)
{
    device->mSizeEventQueued.store(0, std::memory_order_release);
    device->DeliverSizeChangeEvent();
    device->EndWorkItem(item);
}

} // namespace windows
