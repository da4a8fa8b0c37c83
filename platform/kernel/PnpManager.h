#pragma once
// The Plug and Play manager: a node per physical device object, the function
// driver loaded on it, and the requests that bring a device up, enumerate its
// children, stop, start, power and remove it. Every request is sent to the top
// of the device's stack from a system thread at PASSIVE_LEVEL and waited for.
//
// Bring-up of a node: query ids (device, hardware, instance), capabilities and
// bus information (a child without UniqueID gets an instance id made unique
// through its parent); AddDevice of the first registered driver for a hardware id;
// start; then bus relations. A child that a later relations query leaves out is
// missing: it gets surprise removal (if started) and removal, its subtree first.
// A reported child still marked initializing is a verifier failure.
// Removal of a device with open files waits until the last one is closed; a
// child reported meanwhile with that device's instance path (a unit plugged
// back) is enumerated once that removal completes: two nodes never share one.

#include "platform/kernel/PnpTypes.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class DeviceObject;
class DriverObject;
class Irp;
class Kernel;

enum class PnpState : uint8_t {
    Unknown,         // no node (never reported, or removed)
    Pending,         // reported; waits for the removal of the node that had its instance path
    NoDriver,        // enumerated; no function driver registered for it
    Failed,          // AddDevice or start failed
    Started,
    Stopped,
    SurpriseRemoved, // removal waits for its open files to close
};

class PnpManager {
public:
    explicit PnpManager(Kernel& kernel) : mKernel(kernel) {}
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Function drivers by hardware id.
    void RegisterDriver(const std::u16string& hardwareId, DriverObject* driver);
    // A device that no bus of this machine enumerates appears (a root device,
    // such as the host's 1394 controller, or a unit a test reports directly).
    NTSTATUS ReportRootDevice(DeviceObject* physicalDevice);
    // Queues a bus-relations query of the device's stack on the delayed work
    // queue (IoInvalidateDeviceRelations).
    void InvalidateRelations(DeviceObject* physicalDevice);
    // The same query, now.
    void EnumerateNow(DeviceObject* physicalDevice);

    NTSTATUS Stop(DeviceObject* physicalDevice);
    NTSTATUS Start(DeviceObject* physicalDevice);
    // The device vanished: surprise removal, then removal (once its files are closed).
    void SurpriseRemove(DeviceObject* physicalDevice);
    // Orderly removal: query remove (a refusal ends it with that status), then
    // removal. A device with open files is refused with STATUS_DEVICE_BUSY.
    NTSTATUS Remove(DeviceObject* physicalDevice);
    // IRP_MN_SET_POWER with a device or a system power state.
    NTSTATUS SetDevicePower(DeviceObject* physicalDevice, DEVICE_POWER_STATE state);
    NTSTATUS SetSystemPower(DeviceObject* physicalDevice, SYSTEM_POWER_STATE state);

    PnpState StateOf(DeviceObject* physicalDevice) const;
    std::vector<DeviceObject*> ChildrenOf(DeviceObject* physicalDevice) const;
    // "<device id>\<instance id>", as the device's own registry key names it.
    std::u16string InstancePathOf(DeviceObject* physicalDevice) const;
    std::vector<std::u16string> HardwareIdsOf(DeviceObject* physicalDevice) const;
    DEVICE_CAPABILITIES CapabilitiesOf(DeviceObject* physicalDevice) const;

    // Kept by the I/O manager for removal.
    void FileOpened(DeviceObject* physicalDevice);
    void FileClosed(DeviceObject* physicalDevice);

private:
    struct Identity {
        std::u16string deviceId;
        std::u16string instanceId;
        std::vector<std::u16string> hardwareIds;
        DEVICE_CAPABILITIES capabilities{};
    };
    struct Node {
        DeviceObject* device = nullptr; // referenced while the node lives
        Node* parent = nullptr;
        std::vector<Node*> children;
        Identity identity;
        PnpState state = PnpState::NoDriver;
        bool missing = false;
        // Reported with this node's instance path while it awaited removal;
        // brought up once this node is gone.
        DeviceObject* returning = nullptr;
        uint32_t openFiles = 0;
    };

    Node* Find(DeviceObject* device) const;
    Node* AddNode(DeviceObject* device, Node* parent, Identity identity);
    Identity Identify(DeviceObject* device, Node* parent);
    Node* AwaitingRemoval(const std::u16string& instancePath) const;
    // Brings the new node up unless a node with its instance path still awaits removal.
    void Enumerate(Node* node);
    void BringUp(Node* node);
    void QueryRelations(Node* node);
    void SurpriseRemoveTree(Node* node);
    bool HasOpenFiles(const Node* node) const;
    void RemoveTree(Node* node);
    void Forget(Node* node);

    Kernel& mKernel;
    mutable std::recursive_mutex mLock;
    std::map<std::u16string, DriverObject*> mDrivers; // by folded hardware id
    std::map<DeviceObject*, std::unique_ptr<Node>> mNodes;
};

void IoInvalidateDeviceRelations(DeviceObject* physicalDevice, DEVICE_RELATION_TYPE type);

// Power requests go down like any other; these keep the platform's names.
void PoStartNextPowerIrp(Irp* irp);
NTSTATUS PoCallDriver(DeviceObject* device, Irp* irp);

inline constexpr uint32_t PLUGPLAY_REGKEY_DEVICE = 1;
inline constexpr uint32_t PLUGPLAY_REGKEY_DRIVER = 2;
// The device's own key ("Device Parameters" of its instance), created when missing.
NTSTATUS IoOpenDeviceRegistryKey(DeviceObject* physicalDevice, uint32_t keyType, ACCESS_MASK access, HANDLE* key);

} // namespace kernel
