#pragma once
// Device interfaces: a driver registers an interface class on a physical
// device and gets a symbolic link for it; enabling the link makes it visible
// (to enumeration, to user mode opening it, to arrival notifications).
// Each interface has a registry key of its own ("Device Parameters" under the
// class's key), opened with IoOpenDeviceInterfaceRegistryKey.

#include "platform/kernel/Guid.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class DeviceObject;
class Kernel;

enum class InterfaceChange : uint8_t {
    Arrival,
    Removal,
};

class DeviceInterfaces {
public:
    using Notification = std::function<void(InterfaceChange change, const GUID& interfaceClass, const std::u16string& link)>;

    // Runs at each registration, before anything is registered; a failure
    // status it returns fails the registration. Tests use it to make a
    // registration (or what follows it) fail.
    using RegistrationHook = std::function<NTSTATUS(const GUID& interfaceClass)>;

    explicit DeviceInterfaces(Kernel& kernel) : mKernel(kernel) {}

    void SetRegistrationHook(RegistrationHook hook);

    // STATUS_OBJECT_NAME_COLLISION when the link is another device object's.
    NTSTATUS Register(DeviceObject* physicalDevice, const GUID& interfaceClass, const std::u16string& reference, std::u16string* link);
    // Enabling an enabled link answers STATUS_OBJECT_NAME_EXISTS; disabling a
    // disabled one succeeds. Arrival and removal are told on each real change.
    NTSTATUS SetState(const std::u16string& link, bool enable);
    // Enabled links of a class, of one device when `physicalDevice` is given.
    std::vector<std::u16string> Enabled(const GUID& interfaceClass, DeviceObject* physicalDevice) const;
    // The device of an enabled link (user mode opens links through it).
    DeviceObject* EnabledDeviceOf(const std::u16string& link) const;
    // The class and the link's own spelling of an enabled link; false if none.
    bool FindEnabled(const std::u16string& link, GUID* interfaceClass, std::u16string* canonical) const;
    // Registry path of the link's own key.
    std::u16string KeyPath(const std::u16string& link) const;
    // A device that is deleted takes its links with it (disabled first).
    void ForgetDevice(DeviceObject* physicalDevice);

    // Arrival and removal of every link of a class, from now on. The routine
    // runs on the thread that enables or disables.
    uint64_t RegisterNotification(const GUID& interfaceClass, Notification notification);
    void UnregisterNotification(uint64_t id);

private:
    // Links are names of the object namespace: letter case does not tell them apart.
    struct NoCase {
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };
    struct Interface {
        GUID interfaceClass;
        DeviceObject* device;
        std::u16string keyPath;
        bool enabled = false;
    };
    struct Watcher {
        GUID interfaceClass;
        Notification notification;
    };

    void Tell(InterfaceChange change, const GUID& interfaceClass, const std::u16string& link);

    Kernel& mKernel;
    mutable std::mutex mLock;
    std::map<std::u16string, Interface, NoCase> mInterfaces; // by link
    std::map<uint64_t, Watcher> mWatchers;
    RegistrationHook mRegistrationHook;
    uint64_t mNextWatcher = 1;
};

NTSTATUS IoRegisterDeviceInterface(DeviceObject* physicalDevice, const GUID* interfaceClass, const std::u16string* reference,
                                   std::u16string* symbolicLink);
NTSTATUS IoSetDeviceInterfaceState(Kernel& kernel, const std::u16string& symbolicLink, bool enable);
// STATUS_SUCCESS with the (possibly empty) list of enabled links.
NTSTATUS IoGetDeviceInterfaces(Kernel& kernel, const GUID* interfaceClass, DeviceObject* physicalDevice, uint32_t flags,
                               std::vector<std::u16string>* symbolicLinks);
// Opens (creating) the link's registry key; below DISPATCH_LEVEL.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(Kernel& kernel, const std::u16string& symbolicLink, ACCESS_MASK access, HANDLE* key);

} // namespace kernel
