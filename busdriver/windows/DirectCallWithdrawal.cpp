/*
 * Disables the interface link, then writes a zero DWORD over each of four named values under the
 * interface's registry key. If the key cannot be opened, the open's status is returned with the
 * link already disabled; the writes' own results are not checked.
 */
#include "busdriver/windows/DirectCallWithdrawal.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Registry.h"

namespace windows {

kernel::NTSTATUS WithdrawDirectCallLink(kernel::Kernel& kernel, const std::u16string& link)
{
    kernel::IoSetDeviceInterfaceState(kernel, link, false);
    kernel::HANDLE key = 0;
    const kernel::NTSTATUS opened = kernel::IoOpenDeviceInterfaceRegistryKey(kernel, link, kernel::KEY_ALL_ACCESS, &key);
    if (!kernel::NT_SUCCESS(opened)) {
        return opened;
    }
    const uint32_t zero = 0;
    for (const char16_t* name : {u"GetInterfaceCallback", u"DeviceExtension", u"GetInterfaceCallback64", u"DeviceExtension64"}) {
        kernel::ZwSetValueKey(kernel, key, name, 0, kernel::REG_DWORD, &zero, sizeof zero);
    }
    kernel::ZwClose(kernel, key);
    return kernel::STATUS_SUCCESS;
}

} // namespace windows
