// The functional device's side of the direct-call interface: what a kernel
// client is handed, what it is told at removal, and the interface's
// withdrawal. Publishing it belongs to the direct-call interface itself.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/DirectCallWithdrawal.h"

#include <cstring>

namespace windows {

namespace {
constexpr char kDriverFileName[] = "vexa.sys";
constexpr uint32_t kInterfaceVersion = 1;
} // namespace

uint32_t VexaDevice::GetDirectCallInterface(void*, DirectCallInterfaceInfo* record)
{
    if (record == nullptr) {
        return core::kResultFailed;
    }
    std::memcpy(record->mFileName, kDriverFileName, sizeof kDriverFileName);
    record->mInterface = reinterpret_cast<uint64_t>(mDirectCallInterface);
    record->mVersion = kInterfaceVersion;
    return core::kResultOk;
}

void VexaDevice::PublishDirectCallInterface() {}

void VexaDevice::NotifyDirectCallClientOfRemoval()
{
    if (mEventCallback == nullptr) {
        return;
    }
    uint32_t info[2] = {0, 8};
    mEventCallback(kEventStopUsingDevice, 0, info, static_cast<AudioClientInterface*>(this));
}

void VexaDevice::WithdrawDirectCallInterface()
{
    if (!AudioClientInterface::mInterfaceLink.empty()) {
        WithdrawDirectCallLink(GetKernel(), AudioClientInterface::mInterfaceLink);
    }
}

} // namespace windows
