/*
 * Keeps every registered device interface in one table keyed by symbolic link, compared without
 * regard to letter case, together with its device, registry key path and enabled flag.
 * Registration builds the link from the device's instance path and class. Enabling and disabling
 * change the flag and tell the watchers of that class. The registration hook and the notifications
 * are copied under mLock and called after it is released, so they may call back into this object.
 */
#include "platform/kernel/DeviceInterfaces.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/FoldCase.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Registry.h"

#include <algorithm>

namespace kernel {

namespace {

const std::u16string kClassesKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\";

// Turns path separators into '#', so "1394\X\0001" becomes "1394#X#0001" and can sit inside one
// name or key.
std::u16string Mangled(const std::u16string& text)
{
    std::u16string mangled = text;
    for (char16_t& c : mangled) {
        if (c == u'\\') {
            c = u'#';
        }
    }
    return mangled;
}

} // namespace

bool DeviceInterfaces::NoCase::operator()(const std::u16string& a, const std::u16string& b) const
{
    // Each character is folded before comparison, so two links that differ only in letter case are
    // the same map key.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

NTSTATUS DeviceInterfaces::Register(DeviceObject* physicalDevice, const GUID& interfaceClass, const std::u16string& reference,
                                    std::u16string* link)
{
    // The hook is copied so it runs without mLock held.
    RegistrationHook hook;
    {
        std::lock_guard guard(mLock);
        hook = mRegistrationHook;
    }
    if (hook) {
        const NTSTATUS status = hook(interfaceClass);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    const std::u16string instance = mKernel.GetPnp().InstancePathOf(physicalDevice);
    if (instance.size() <= 1) {
        return STATUS_INVALID_DEVICE_REQUEST; // only an enumerated physical device has interfaces
    }
    const std::u16string classText = GuidText(interfaceClass);
    std::u16string name = u"\\??\\" + Mangled(instance) + u"#" + classText;
    if (!reference.empty()) {
        name += u"\\" + reference;
    }
    std::lock_guard guard(mLock);
    auto found = mInterfaces.find(name);
    if (found != mInterfaces.end() && found->second.device != physicalDevice) {
        return STATUS_OBJECT_NAME_COLLISION; // a link is one device's
    }
    // When the same device registers the link again, the existing entry and its enabled flag are
    // kept, and the same link is returned.
    if (found == mInterfaces.end()) {
        // With an empty reference the key still ends "...\{class}\##?#A#B#{class}\#\Device
        // Parameters".
        const std::u16string keyPath =
            kClassesKey + classText + u"\\##?#" + Mangled(instance) + u"#" + classText + u"\\#" + reference + u"\\Device Parameters";
        mInterfaces.emplace(name, Interface{interfaceClass, physicalDevice, keyPath, false});
    }
    *link = name;
    return STATUS_SUCCESS;
}

void DeviceInterfaces::SetRegistrationHook(RegistrationHook hook)
{
    std::lock_guard guard(mLock);
    mRegistrationHook = std::move(hook);
}

NTSTATUS DeviceInterfaces::SetState(const std::u16string& link, bool enable)
{
    GUID interfaceClass;
    {
        std::lock_guard guard(mLock);
        auto found = mInterfaces.find(link);
        if (found == mInterfaces.end()) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        if (found->second.enabled == enable) {
            // No state change means no notification.
            return enable ? STATUS_OBJECT_NAME_EXISTS : STATUS_SUCCESS;
        }
        found->second.enabled = enable;
        interfaceClass = found->second.interfaceClass;
    }
    // Watchers are told after the lock is released.
    Tell(enable ? InterfaceChange::Arrival : InterfaceChange::Removal, interfaceClass, link);
    return STATUS_SUCCESS;
}

std::vector<std::u16string> DeviceInterfaces::Enabled(const GUID& interfaceClass, DeviceObject* physicalDevice) const
{
    std::lock_guard guard(mLock);
    std::vector<std::u16string> links;
    for (const auto& [link, entry] : mInterfaces) {
        // A null physicalDevice matches links of every device.
        if (entry.enabled && entry.interfaceClass == interfaceClass && (physicalDevice == nullptr || entry.device == physicalDevice)) {
            links.push_back(link);
        }
    }
    return links;
}

DeviceObject* DeviceInterfaces::EnabledDeviceOf(const std::u16string& link) const
{
    std::lock_guard guard(mLock);
    auto found = mInterfaces.find(link);
    // A disabled link answers null, exactly as an unknown one does.
    return found != mInterfaces.end() && found->second.enabled ? found->second.device : nullptr;
}

bool DeviceInterfaces::FindEnabled(const std::u16string& link, GUID* interfaceClass, std::u16string* canonical) const
{
    std::lock_guard guard(mLock);
    auto found = mInterfaces.find(link);
    if (found == mInterfaces.end() || !found->second.enabled) {
        return false;
    }
    *interfaceClass = found->second.interfaceClass;
    *canonical = found->first;
    return true;
}

std::u16string DeviceInterfaces::KeyPath(const std::u16string& link) const
{
    std::lock_guard guard(mLock);
    auto found = mInterfaces.find(link);
    // An empty path stands for an unknown link, and IoOpenDeviceInterfaceRegistryKey reports it as
    // not found.
    return found == mInterfaces.end() ? std::u16string() : found->second.keyPath;
}

void DeviceInterfaces::ForgetDevice(DeviceObject* physicalDevice)
{
    std::vector<std::pair<GUID, std::u16string>> disabled;
    {
        std::lock_guard guard(mLock);
        for (auto it = mInterfaces.begin(); it != mInterfaces.end();) {
            if (it->second.device != physicalDevice) {
                ++it;
                continue;
            }
            if (it->second.enabled) {
                // Only enabled links are told as removed; disabled ones are erased without notice.
                disabled.emplace_back(it->second.interfaceClass, it->first);
            }
            it = mInterfaces.erase(it);
        }
    }
    for (const auto& [interfaceClass, link] : disabled) {
        Tell(InterfaceChange::Removal, interfaceClass, link);
    }
}

uint64_t DeviceInterfaces::RegisterNotification(const GUID& interfaceClass, Notification notification)
{
    std::lock_guard guard(mLock);
    // Ids start at 1 and are never reused.
    const uint64_t id = mNextWatcher++;
    mWatchers.emplace(id, Watcher{interfaceClass, std::move(notification)});
    return id;
}

void DeviceInterfaces::UnregisterNotification(uint64_t id)
{
    std::lock_guard guard(mLock);
    mWatchers.erase(id);
}

void DeviceInterfaces::Tell(InterfaceChange change, const GUID& interfaceClass, const std::u16string& link)
{
    // Callbacks are copied so a watcher may unregister from inside its routine; a watcher removed
    // after the copy can still be called this once.
    std::vector<Notification> told;
    {
        std::lock_guard guard(mLock);
        for (const auto& [id, watcher] : mWatchers) {
            if (watcher.interfaceClass == interfaceClass) {
                told.push_back(watcher.notification);
            }
        }
    }
    for (const auto& notification : told) {
        notification(change, interfaceClass, link);
    }
}

NTSTATUS IoRegisterDeviceInterface(DeviceObject* physicalDevice, const GUID* interfaceClass, const std::u16string* reference,
                                   std::u16string* symbolicLink)
{
    // A null reference registers with no reference part.
    return physicalDevice->GetKernel().GetDeviceInterfaces().Register(physicalDevice, *interfaceClass,
                                                                      reference != nullptr ? *reference : std::u16string(), symbolicLink);
}

NTSTATUS IoSetDeviceInterfaceState(Kernel& kernel, const std::u16string& symbolicLink, bool enable)
{
    return kernel.GetDeviceInterfaces().SetState(symbolicLink, enable);
}

// The flags are ignored; only enabled links are listed.
NTSTATUS IoGetDeviceInterfaces(Kernel& kernel, const GUID* interfaceClass, DeviceObject* physicalDevice, uint32_t /*flags*/,
                               std::vector<std::u16string>* symbolicLinks)
{
    *symbolicLinks = kernel.GetDeviceInterfaces().Enabled(*interfaceClass, physicalDevice);
    return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(Kernel& kernel, const std::u16string& symbolicLink, ACCESS_MASK access, HANDLE* key)
{
    AssertBelowDispatch("IoOpenDeviceInterfaceRegistryKey");
    *key = 0;
    const std::u16string path = kernel.GetDeviceInterfaces().KeyPath(symbolicLink);
    if (path.empty()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The key is created if it does not exist yet, and it stays in the registry across restarts.
    return ZwCreateKey(kernel, key, access, 0, path, REG_OPTION_NON_VOLATILE, nullptr);
}

} // namespace kernel
