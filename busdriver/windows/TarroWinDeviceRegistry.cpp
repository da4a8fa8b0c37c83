// Settings persistence under the driver's "Parameters" subkey. The subkey is
// opened (created when missing) for every access and closed before return.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Registry.h"

#include <cstring>

namespace windows {

namespace {

constexpr uint32_t kSettingsBytes = sizeof(core::SettingsBlock);
constexpr uint32_t kSettingsVersion = 9;
static_assert(kSettingsBytes == 1168);

} // namespace

kernel::NTSTATUS TarroWinDevice::OpenParametersKey(kernel::HANDLE* key)
{
    return kernel::ZwCreateKey(mKernel, key, kernel::KEY_ALL_ACCESS, 0, mWinDriver.RegistryPath() + u"\\Parameters",
                               kernel::REG_OPTION_NON_VOLATILE, nullptr);
}

uint32_t TarroWinDevice::LoadSettings(core::SettingsBlock& block)
{
    kernel::HANDLE key = 0;
    if (!kernel::NT_SUCCESS(OpenParametersKey(&key))) {
        return core::kResultFailed;
    }
    const uint32_t bufferBytes = kernel::kKeyValuePartialHeader + kSettingsBytes;
    auto* info = static_cast<kernel::KEY_VALUE_PARTIAL_INFORMATION*>(
        mKernel.GetPool().Allocate(kernel::PoolType::Paged, bufferBytes, kDriverPoolTag, true));
    if (info == nullptr) {
        kernel::ZwClose(mKernel, key);
        return core::kResultFailed;
    }
    uint32_t resultLength = 0;
    // A value longer than the block does not fit the buffer and fails here.
    const kernel::NTSTATUS status = kernel::ZwQueryValueKey(mKernel, key, u"Preferences",
                                                            kernel::KeyValuePartialInformation, info, bufferBytes,
                                                            &resultLength);
    kernel::ZwClose(mKernel, key);
    // Only a whole block is a block: a shorter value would leave the fields
    // past its end zero, not at their defaults.
    const bool read = kernel::NT_SUCCESS(status) && info->Type == kernel::REG_BINARY &&
                      info->DataLength == kSettingsBytes;
    if (read) {
        std::memcpy(&block, info->Data, kSettingsBytes);
    }
    mKernel.GetPool().Free(info);
    if (!read || block.mVersion != kSettingsVersion) {
        return core::kResultFailed;
    }
    return core::kResultOk;
}

uint32_t TarroWinDevice::SaveSettings(const core::SettingsBlock& block)
{
    kernel::HANDLE key = 0;
    if (!kernel::NT_SUCCESS(OpenParametersKey(&key))) {
        return core::kResultFailed;
    }
    const kernel::NTSTATUS status =
        kernel::ZwSetValueKey(mKernel, key, u"Preferences", 0, kernel::REG_BINARY, &block, kSettingsBytes);
    kernel::ZwClose(mKernel, key);
    return kernel::NT_SUCCESS(status) ? core::kResultOk : core::kResultFailed;
}

void TarroWinDevice::SaveSampleRate(uint32_t hz)
{
    kernel::HANDLE key = 0;
    if (!kernel::NT_SUCCESS(OpenParametersKey(&key))) {
        return;
    }
    kernel::ZwSetValueKey(mKernel, key, u"SampleRate", 0, kernel::REG_DWORD, &hz, sizeof hz);
    kernel::ZwClose(mKernel, key);
}

} // namespace windows
