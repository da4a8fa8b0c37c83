/*
 * Keeps a tree of Nodes, one per physical device object. Each node holds a reference to its
 * device, the identity read through PnP queries, a PnpState, an open-file count and its children.
 * Reporting a root device identifies it, matches its hardware ids to a registered driver, calls
 * AddDevice and sends a start. It then queries bus relations, which adds and brings up new
 * children recursively and surprise-removes children no longer reported. A surprise-removed
 * subtree is removed only once no file is open under it, and FileClosed finishes removals that
 * waited. A device whose instance path matches a surprise-removed node waits as Pending until
 * Forget queues its bring-up. mLock guards the maps and tree links.
 */
#include "platform/kernel/PnpManager.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/FoldCase.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/SystemRequest.h"
#include "platform/kernel/WorkQueue.h"

#include <algorithm>

namespace kernel {

namespace {

// Tag of the blocks handed out by AllocateDeviceRelations.
constexpr PoolTag kRelationsTag = PoolTagOf("Rel ");

// Strings in a reply are the driver's pool block: read no further than it
// reaches. A string that does not end inside it is a verifier failure.
std::vector<std::u16string> ReadStrings(Kernel& kernel, uintptr_t information, bool multiple)
{
    std::vector<std::u16string> strings;
    // A zero Information means the driver returned no string, so there is nothing to read or free.
    if (information == 0) {
        return strings;
    }
    const auto* text = reinterpret_cast<const char16_t*>(information);
    // A pointer the pool does not know is reported and is not freed.
    const auto bytes = kernel.GetPool().BlockSize(text);
    if (!bytes) {
        VerifierFailure("an identifier reply that is not a pool block");
        return strings;
    }
    // The block's size in UTF-16 units. An odd trailing byte is ignored.
    const size_t count = *bytes / sizeof(char16_t);
    std::u16string current;
    bool ended = false;
    // A NUL ends the current string, and an empty string ends the list. For "A\0B\0\0", multiple
    // reads {"A","B"} and single reads {"A"}.
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != 0) {
            current += text[i];
            continue;
        }
        if (current.empty()) {
            ended = true;
            break;
        }
        strings.push_back(current);
        current.clear();
        if (!multiple) {
            ended = true;
            break;
        }
    }
    // Strings gathered before the block ran out are still returned.
    if (!ended) {
        VerifierFailure("an identifier reply runs past the end of its pool block");
    }
    // The manager owns the reply block once it is accepted, so it is freed here whatever was
    // parsed.
    kernel.GetPool().Free(const_cast<char16_t*>(text));
    return strings;
}

// A child whose instance id is not unique across the system gets one made
// unique through its parent: "<hash of the parent's instance path>&0&<id>".
std::u16string UniqueThroughParent(const std::u16string& parentPath, const std::u16string& instanceId)
{
    // A 32-bit FNV-1a hash over the case-folded parent path, so paths that differ only in case
    // give the same prefix.
    uint32_t hash = 2166136261u;
    for (char16_t c : FoldCase(parentPath)) {
        hash = (hash ^ uint32_t(c)) * 16777619u;
    }
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string prefix;
    // Eight lowercase hex digits, most significant first. A hash of 0x0000abcd with id "1" gives
    // "0000abcd&0&1".
    for (int shift = 28; shift >= 0; shift -= 4) {
        prefix += kDigits[(hash >> shift) & 0xF];
    }
    return prefix + u"&0&" + instanceId;
}

IO_STATUS_BLOCK Send(DeviceObject* device, uint8_t major, uint8_t minor, void (*fill)(IO_STACK_LOCATION*, void*), void* context)
{
    // The request goes to the top of the stack attached to device. The reference returned here is
    // dropped after the send.
    DeviceObject* top = IoGetAttachedDeviceReference(device);
    Irp* irp = AllocateSystemRequest(top, major, minor);
    // This status is reported when no request could be allocated.
    IO_STATUS_BLOCK result{STATUS_INSUFFICIENT_RESOURCES, 0};
    if (irp != nullptr) {
        if (fill != nullptr) {
            // fill writes the next stack location, the one the top driver will read.
            fill(IoGetNextIrpStackLocation(irp), context);
        }
        result = SendSystemRequest(top, irp);
    }
    ObDereferenceObject(top);
    return result;
}

IO_STATUS_BLOCK SendPnp(DeviceObject* device, uint8_t minor, void (*fill)(IO_STACK_LOCATION*, void*) = nullptr, void* context = nullptr)
{
    return Send(device, IRP_MJ_PNP, minor, fill, context);
}

} // namespace

PnpManager::~PnpManager()
{
    // Each node's reference was taken in AddNode.
    for (auto& [device, node] : mNodes) {
        ObDereferenceObject(device);
    }
}

void PnpManager::RegisterDriver(const std::u16string& hardwareId, DriverObject* driver)
{
    std::lock_guard guard(mLock);
    // Ids are case-folded, and a later registration of the same id replaces the earlier one.
    mDrivers[FoldCase(hardwareId)] = driver;
}

PnpManager::Node* PnpManager::Find(DeviceObject* device) const
{
    std::lock_guard guard(mLock);
    auto found = mNodes.find(device);
    return found == mNodes.end() ? nullptr : found->second.get();
}

PnpManager::Node* PnpManager::AddNode(DeviceObject* device, Node* parent, Identity identity)
{
    std::lock_guard guard(mLock);
    auto node = std::make_unique<Node>();
    node->device = device;
    node->parent = parent;
    node->identity = std::move(identity);
    // The node holds this reference until Forget drops it.
    ObReferenceObject(device);
    Node* raw = node.get();
    mNodes.emplace(device, std::move(node));
    if (parent != nullptr) {
        // Children keep the order they were added in.
        parent->children.push_back(raw);
    }
    return raw;
}

NTSTATUS PnpManager::ReportRootDevice(DeviceObject* physicalDevice)
{
    AssertBelowDispatch("reporting a device");
    // A device already in the tree is refused.
    if (Find(physicalDevice) != nullptr) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    Node* node = AddNode(physicalDevice, nullptr, Identify(physicalDevice, nullptr));
    Enumerate(node);
    const PnpState state = node->state;
    // Pending and NoDriver count as success: the device is known, its bring-up is only deferred or
    // has no driver.
    return state == PnpState::Started || state == PnpState::NoDriver || state == PnpState::Pending ? STATUS_SUCCESS
                                                                                                  : STATUS_UNSUCCESSFUL;
}

void PnpManager::Enumerate(Node* node)
{
    {
        std::lock_guard guard(mLock);
        // A surprise-removed node with the same instance path is still in the tree. That node
        // records this device in returning, and Forget brings this one up once the old one is
        // gone.
        if (Node* leaving = AwaitingRemoval(InstancePathOf(node->device))) {
            leaving->returning = node->device;
            node->state = PnpState::Pending;
            return;
        }
    }
    BringUp(node);
}

PnpManager::Identity PnpManager::Identify(DeviceObject* device, Node* parent)
{
    struct IdQuery {
        BUS_QUERY_ID_TYPE type;
    };
    // The id type travels through context because the fill callback is a plain function pointer. A
    // failed query yields an empty list.
    const auto queryId = [&](BUS_QUERY_ID_TYPE type, bool multiple) {
        IdQuery query{type};
        const IO_STATUS_BLOCK reply = SendPnp(
            device, IRP_MN_QUERY_ID, [](IO_STACK_LOCATION* location, void* context) {
                location->Parameters.QueryId.IdType = static_cast<IdQuery*>(context)->type;
            },
            &query);
        return NT_SUCCESS(reply.Status) ? ReadStrings(mKernel, reply.Information, multiple) : std::vector<std::u16string>{};
    };
    Identity identity;
    const auto deviceId = queryId(BusQueryDeviceID, false);
    const auto instanceId = queryId(BusQueryInstanceID, false);
    // Missing ids become empty strings. With both empty, the instance path is just "\".
    identity.deviceId = deviceId.empty() ? u"" : deviceId.front();
    identity.instanceId = instanceId.empty() ? u"" : instanceId.front();
    identity.hardwareIds = queryId(BusQueryHardwareIDs, true);

    identity.capabilities.Size = sizeof(DEVICE_CAPABILITIES);
    identity.capabilities.Version = 1;
    // These are set before the query, so a field the stack does not fill keeps this value.
    identity.capabilities.Address = 0xFFFFFFFF;
    identity.capabilities.UINumber = 0xFFFFFFFF;
    // The reply status is not checked. An unanswered query leaves the defaults set above.
    SendPnp(
        device, IRP_MN_QUERY_CAPABILITIES,
        [](IO_STACK_LOCATION* location, void* context) { location->Parameters.DeviceCapabilities.Capabilities = static_cast<DEVICE_CAPABILITIES*>(context); },
        &identity.capabilities);
    // Root devices keep their own instance id. A child without UniqueID gets the parent-hash
    // prefix.
    if (parent != nullptr && identity.capabilities.UniqueID == 0) {
        identity.instanceId = UniqueThroughParent(InstancePathOf(parent->device), identity.instanceId);
    }
    // Bus information is queried only so that its reply block can be freed.
    const IO_STATUS_BLOCK busInformation = SendPnp(device, IRP_MN_QUERY_BUS_INFORMATION);
    if (NT_SUCCESS(busInformation.Status) && busInformation.Information != 0) {
        mKernel.GetPool().Free(reinterpret_cast<void*>(busInformation.Information));
    }
    return identity;
}

PnpManager::Node* PnpManager::AwaitingRemoval(const std::u16string& instancePath) const
{
    std::lock_guard guard(mLock);
    for (const auto& [device, node] : mNodes) {
        // Instance paths are compared case-folded.
        if (node->state == PnpState::SurpriseRemoved && FoldCase(InstancePathOf(device)) == FoldCase(instancePath)) {
            return node.get();
        }
    }
    return nullptr;
}

void PnpManager::BringUp(Node* node)
{
    DriverObject* driver = nullptr;
    {
        std::lock_guard guard(mLock);
        // Hardware ids are tried in the order the device reported them, and the first with a
        // registered driver wins.
        for (const auto& id : node->identity.hardwareIds) {
            auto found = mDrivers.find(FoldCase(id));
            if (found != mDrivers.end()) {
                driver = found->second;
                break;
            }
        }
    }
    if (driver == nullptr) {
        node->state = PnpState::NoDriver;
        return;
    }
    if (driver->AddDevice != nullptr) {
        NTSTATUS added;
        {
            DriverScope scope(driver);
            added = driver->AddDevice(driver, node->device);
        }
        if (!NT_SUCCESS(added)) {
            node->state = PnpState::Failed;
            return;
        }
    }
    // Stopped is set first because Start accepts only a Stopped node.
    node->state = PnpState::Stopped;
    if (!NT_SUCCESS(Start(node->device))) {
        node->state = PnpState::Failed;
        return;
    }
    // Children are enumerated only for a device that started.
    QueryRelations(node);
}

NTSTATUS PnpManager::Start(DeviceObject* physicalDevice)
{
    Node* node = Find(physicalDevice);
    if (node == nullptr || node->state != PnpState::Stopped) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    const IO_STATUS_BLOCK reply = SendPnp(physicalDevice, IRP_MN_START_DEVICE);
    // Any error from the start leaves the node Failed.
    node->state = NT_SUCCESS(reply.Status) ? PnpState::Started : PnpState::Failed;
    return reply.Status;
}

NTSTATUS PnpManager::Stop(DeviceObject* physicalDevice)
{
    Node* node = Find(physicalDevice);
    if (node == nullptr || node->state != PnpState::Started) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    const IO_STATUS_BLOCK query = SendPnp(physicalDevice, IRP_MN_QUERY_STOP_DEVICE);
    // STATUS_NOT_SUPPORTED counts as consent. Any other refusal sends a cancel and leaves the node
    // Started.
    if (!NT_SUCCESS(query.Status) && query.Status != STATUS_NOT_SUPPORTED) {
        SendPnp(physicalDevice, IRP_MN_CANCEL_STOP_DEVICE);
        return query.Status;
    }
    const IO_STATUS_BLOCK reply = SendPnp(physicalDevice, IRP_MN_STOP_DEVICE);
    // The node becomes Stopped whatever the stop reply says.
    node->state = PnpState::Stopped;
    return reply.Status;
}

void PnpManager::InvalidateRelations(DeviceObject* physicalDevice)
{
    // This reference keeps the device object alive until the queued work has run.
    ObReferenceObject(physicalDevice);
    mKernel.GetWorkQueue().Queue(DelayedWorkQueue, nullptr, [this, physicalDevice] {
        EnumerateNow(physicalDevice);
        ObDereferenceObject(physicalDevice);
    });
}

void PnpManager::EnumerateNow(DeviceObject* physicalDevice)
{
    Node* node = Find(physicalDevice);
    // A device that is no longer Started when the work runs, or is gone, is not queried.
    if (node != nullptr && node->state == PnpState::Started) {
        QueryRelations(node);
    }
}

void PnpManager::QueryRelations(Node* node)
{
    DEVICE_RELATION_TYPE type = BusRelations;
    const IO_STATUS_BLOCK reply = SendPnp(
        node->device, IRP_MN_QUERY_DEVICE_RELATIONS,
        [](IO_STACK_LOCATION* location, void* context) {
            location->Parameters.QueryDeviceRelations.Type = *static_cast<DEVICE_RELATION_TYPE*>(context);
        },
        &type);
    // On failure the existing children are left as they are.
    if (!NT_SUCCESS(reply.Status)) {
        return; // nobody in the stack enumerates children
    }
    std::vector<DeviceObject*> reported;
    if (reply.Information != 0) {
        auto* relations = reinterpret_cast<DEVICE_RELATIONS*>(reply.Information);
        const auto bytes = mKernel.GetPool().BlockSize(relations);
        // The Count must fit inside the block. When it does not, reported stays empty, so every
        // current child is treated as gone.
        if (!bytes || *bytes < DEVICE_RELATIONS::BytesFor(relations->Count)) {
            VerifierFailure("a device-relations reply larger than its pool block");
        } else {
            reported.assign(relations->Objects(), relations->Objects() + relations->Count);
        }
        // The reply block is freed in both cases.
        mKernel.GetPool().Free(relations);
    }
    std::vector<Node*> gone;
    {
        std::lock_guard guard(mLock);
        for (Node* child : node->children) {
            // Absent children are only collected under the lock. Their removal sends IRPs, so it
            // runs after the lock is released.
            if (std::find(reported.begin(), reported.end(), child->device) == reported.end()) {
                child->missing = true;
                gone.push_back(child);
            }
        }
    }
    for (Node* child : gone) {
        SurpriseRemoveTree(child);
    }
    for (DeviceObject* device : reported) {
        // A device that is still initializing is reported but handled like any other.
        if ((device->Flags & DO_DEVICE_INITIALIZING) != 0) {
            VerifierFailure("a device reported in bus relations is still initializing");
        }
        // Only devices not yet in the tree get a node and a bring-up. Known ones keep theirs.
        if (Find(device) == nullptr) {
            Enumerate(AddNode(device, node, Identify(device, node)));
        }
        // Every reported device is dereferenced, whether it is new or already known.
        ObDereferenceObject(device); // the reference the bus took when it reported it
    }
}

void PnpManager::SurpriseRemove(DeviceObject* physicalDevice)
{
    AssertBelowDispatch("surprise removal");
    Node* node = Find(physicalDevice);
    if (node != nullptr) {
        node->missing = true;
        SurpriseRemoveTree(node);
    }
}

void PnpManager::SurpriseRemoveTree(Node* node)
{
    // The children are copied under the lock so that the recursion can send IRPs without holding
    // it.
    std::vector<Node*> children;
    {
        std::lock_guard guard(mLock);
        children = node->children;
    }
    for (Node* child : children) {
        child->missing = true;
        SurpriseRemoveTree(child);
    }
    // Only a started device is told of the surprise removal. Others are just marked.
    if (node->state == PnpState::Started) {
        SendPnp(node->device, IRP_MN_SURPRISE_REMOVAL);
    }
    node->state = PnpState::SurpriseRemoved;
    // Children are handled before this node's state changes, so a child with no open files under a
    // still-started parent is removed at once. Otherwise the removal waits for the last file to
    // close or for an already surprise-removed ancestor to remove the whole tree.
    if (!HasOpenFiles(node) && (node->parent == nullptr || node->parent->state != PnpState::SurpriseRemoved)) {
        RemoveTree(node);
    }
}

bool PnpManager::HasOpenFiles(const Node* node) const
{
    std::lock_guard guard(mLock);
    // Files open on any descendant count too.
    if (node->openFiles != 0) {
        return true;
    }
    for (const Node* child : node->children) {
        if (HasOpenFiles(child)) {
            return true;
        }
    }
    return false;
}

NTSTATUS PnpManager::Remove(DeviceObject* physicalDevice)
{
    AssertBelowDispatch("removal");
    Node* node = Find(physicalDevice);
    if (node == nullptr) {
        return STATUS_NO_SUCH_DEVICE;
    }
    // Open files refuse the removal before any query is sent.
    if (HasOpenFiles(node)) {
        return STATUS_DEVICE_BUSY;
    }
    const IO_STATUS_BLOCK query = SendPnp(physicalDevice, IRP_MN_QUERY_REMOVE_DEVICE);
    // STATUS_NOT_SUPPORTED counts as consent, as in Stop. Any other refusal sends a cancel.
    if (!NT_SUCCESS(query.Status) && query.Status != STATUS_NOT_SUPPORTED) {
        SendPnp(physicalDevice, IRP_MN_CANCEL_REMOVE_DEVICE);
        return query.Status;
    }
    RemoveTree(node);
    return STATUS_SUCCESS;
}

void PnpManager::RemoveTree(Node* node)
{
    std::vector<Node*> children;
    {
        std::lock_guard guard(mLock);
        children = node->children;
    }
    for (Node* child : children) {
        // A child is removed only while the tree still maps its device to that node.
        if (Find(child->device) == child) {
            RemoveTree(child);
        }
    }
    // Removal goes bottom-up: the children are removed before the parent is told.
    SendPnp(node->device, IRP_MN_REMOVE_DEVICE);
    Forget(node);
}

void PnpManager::Forget(Node* node)
{
    DeviceObject* device = node->device;
    std::unique_ptr<Node> gone;
    DeviceObject* returning = nullptr;
    {
        std::lock_guard guard(mLock);
        // A replacement still waiting as Pending gets a reference, so it can be brought up after
        // the lock is released.
        Node* waiting = node->returning == nullptr ? nullptr : Find(node->returning);
        if (waiting != nullptr && waiting->state == PnpState::Pending) {
            returning = waiting->device;
            ObReferenceObject(returning);
        }
        // No node may keep pointing to this device as its replacement once it is forgotten.
        for (auto& entry : mNodes) {
            if (entry.second->returning == device) {
                entry.second->returning = nullptr;
            }
        }
        if (node->parent != nullptr) {
            auto& siblings = node->parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        }
        // Children left behind lose their parent link, so none points at the node being destroyed.
        for (Node* child : node->children) {
            child->parent = nullptr;
        }
        auto found = mNodes.find(device);
        // The node is moved out of the map and destroyed when the function returns.
        gone = std::move(found->second);
        mNodes.erase(found);
    }
    mKernel.GetDeviceInterfaces().ForgetDevice(device);
    // This drops the reference AddNode took.
    ObDereferenceObject(device);
    if (returning != nullptr) {
        // On the Plug and Play manager's own thread, as every bring-up.
        mKernel.GetWorkQueue().Queue(DelayedWorkQueue, nullptr, [this, returning] {
            Node* waiting = Find(returning);
            // The state is checked again, because it may have changed before the work item runs.
            if (waiting != nullptr && waiting->state == PnpState::Pending) {
                BringUp(waiting);
            }
            ObDereferenceObject(returning);
        });
    }
}

NTSTATUS PnpManager::SetDevicePower(DeviceObject* physicalDevice, DEVICE_POWER_STATE state)
{
    // The device power state travels through context to the IRP_MN_SET_POWER stack location.
    const IO_STATUS_BLOCK reply = Send(
        physicalDevice, IRP_MJ_POWER, IRP_MN_SET_POWER,
        [](IO_STACK_LOCATION* location, void* context) {
            location->Parameters.Power.Type = DevicePowerState;
            location->Parameters.Power.State.DeviceState = *static_cast<DEVICE_POWER_STATE*>(context);
        },
        &state);
    return reply.Status;
}

NTSTATUS PnpManager::SetSystemPower(DeviceObject* physicalDevice, SYSTEM_POWER_STATE state)
{
    // The system power state travels through context in the same way.
    const IO_STATUS_BLOCK reply = Send(
        physicalDevice, IRP_MJ_POWER, IRP_MN_SET_POWER,
        [](IO_STACK_LOCATION* location, void* context) {
            location->Parameters.Power.Type = SystemPowerState;
            location->Parameters.Power.State.SystemState = *static_cast<SYSTEM_POWER_STATE*>(context);
        },
        &state);
    return reply.Status;
}

PnpState PnpManager::StateOf(DeviceObject* physicalDevice) const
{
    Node* node = Find(physicalDevice);
    return node == nullptr ? PnpState::Unknown : node->state;
}

std::vector<DeviceObject*> PnpManager::ChildrenOf(DeviceObject* physicalDevice) const
{
    std::lock_guard guard(mLock);
    std::vector<DeviceObject*> children;
    if (Node* node = Find(physicalDevice)) {
        for (Node* child : node->children) {
            children.push_back(child->device);
        }
    }
    return children;
}

std::u16string PnpManager::InstancePathOf(DeviceObject* physicalDevice) const
{
    Node* node = Find(physicalDevice);
    // The path is "deviceId\instanceId", or empty for an unknown device.
    return node == nullptr ? std::u16string() : node->identity.deviceId + u"\\" + node->identity.instanceId;
}

std::vector<std::u16string> PnpManager::HardwareIdsOf(DeviceObject* physicalDevice) const
{
    Node* node = Find(physicalDevice);
    return node == nullptr ? std::vector<std::u16string>{} : node->identity.hardwareIds;
}

DEVICE_CAPABILITIES PnpManager::CapabilitiesOf(DeviceObject* physicalDevice) const
{
    Node* node = Find(physicalDevice);
    return node == nullptr ? DEVICE_CAPABILITIES{} : node->identity.capabilities;
}

void PnpManager::FileOpened(DeviceObject* physicalDevice)
{
    std::lock_guard guard(mLock);
    if (Node* node = Find(physicalDevice)) {
        // Opens on an untracked device are not counted.
        ++node->openFiles;
    }
}

void PnpManager::FileClosed(DeviceObject* physicalDevice)
{
    Node* node = Find(physicalDevice);
    if (node == nullptr || node->openFiles == 0) {
        return;
    }
    --node->openFiles;
    // The removal that waited for this file is that of the highest surprise-removed node.
    while (node->parent != nullptr && node->parent->state == PnpState::SurpriseRemoved) {
        node = node->parent;
    }
    // The subtree is removed only when that node is surprise-removed and no file remains open
    // anywhere under it.
    if (node->state == PnpState::SurpriseRemoved && !HasOpenFiles(node)) {
        RemoveTree(node);
    }
}

void IoInvalidateDeviceRelations(DeviceObject* physicalDevice, DEVICE_RELATION_TYPE type)
{
    // Other relation types are ignored.
    if (type == BusRelations) {
        physicalDevice->GetKernel().GetPnp().InvalidateRelations(physicalDevice);
    }
}

void PoStartNextPowerIrp(Irp*) {}

NTSTATUS PoCallDriver(DeviceObject* device, Irp* irp)
{
    return IoCallDriver(device, irp);
}

NTSTATUS IoOpenDeviceRegistryKey(DeviceObject* physicalDevice, uint32_t keyType, ACCESS_MASK access, HANDLE* key)
{
    Kernel& kernel = physicalDevice->GetKernel();
    const std::u16string instance = kernel.GetPnp().InstancePathOf(physicalDevice);
    // The check catches an unknown device (empty path) and one with both ids empty ("\").
    if (instance.size() <= 1) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The driver key is under Control\Class\<instance path>. Any other key type opens Device
    // Parameters under Enum.
    const std::u16string path = keyType == PLUGPLAY_REGKEY_DRIVER
                                    ? u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\" + instance
                                    : u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" + instance + u"\\Device Parameters";
    return ZwCreateKey(kernel, key, access, 0, path, REG_OPTION_NON_VOLATILE, nullptr);
}

DEVICE_RELATIONS* AllocateDeviceRelations(Kernel& kernel, uint32_t count)
{
    auto* relations = static_cast<DEVICE_RELATIONS*>(kernel.GetPool().Allocate(PoolType::Paged, DEVICE_RELATIONS::BytesFor(count), kRelationsTag, true));
    // Count is set only on success. The object slots are left for the caller to fill.
    if (relations != nullptr) {
        relations->Count = count;
    }
    return relations;
}

} // namespace kernel
