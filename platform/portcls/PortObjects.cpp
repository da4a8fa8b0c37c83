/*
 * Implements the wave cyclic, MIDI and topology ports and an empty resource list as
 * reference-counted objects whose constructors and destructors adjust a shared live-object count.
 * Each port's Init goes through PortBase::InitWith. That asks the miniport for its typed
 * interface, runs the miniport's Init with the port as argument, then fetches the filter
 * description, and the port keeps the miniport only when both succeed. Every port also answers
 * IID_PortBase with its PortBase part, which is how PortBase::Of and Port Class's device reach the
 * miniport and description behind an IUnknown.
 */
#include "platform/portcls/PortObjects.h"

#include "platform/portcls/DmaChannel.h"
#include "platform/portcls/Faults.h"
#include "platform/portcls/RefCount.h"

#include <atomic>

namespace portcls {

namespace {

// Atomic so that concurrent creation and release keep an exact count.
std::atomic<int64_t> gLiveObjects{0};

class WaveCyclicPort final : public IPortWaveCyclic, public PortBase {
public:
    WaveCyclicPort() : PortBase(PortKind::WaveCyclic, this) { CountObject(1); }
    ~WaveCyclicPort() override { CountObject(-1); }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        // IUnknown, IPort and the port's own interface share one pointer; IID_PortBase returns the
        // PortBase subobject; anything else gives null and takes no reference.
        if (iid == IID_IUnknown || iid == IID_IPort || iid == IID_IPortWaveCyclic) {
            *out = static_cast<IPortWaveCyclic*>(this);
        } else if (iid == IID_PortBase) {
            *out = static_cast<PortBase*>(this);
        } else {
            *out = nullptr;
            return kernel::STATUS_INVALID_PARAMETER;
        }
        AddRef();
        return kernel::STATUS_SUCCESS;
    }
    PORTCLS_REFCOUNT(delete this)
    NTSTATUS Init(kernel::DeviceObject* device, kernel::Irp*, IUnknown* miniport, IUnknown* adapter, IResourceList* resources) override
    {
        return InitWith<IMiniportWaveCyclic>(device, miniport, IID_IMiniportWaveCyclic,
                                     [&](IMiniportWaveCyclic* typed) { return typed->Init(adapter, resources, this); });
    }
    NTSTATUS NewMasterDmaChannel(IDmaChannel** channel, IUnknown*, IResourceList*, uint32_t maximumLength, bool dma32, bool dma64,
                                 DMA_WIDTH, DMA_SPEED) override
    {
        *channel = nullptr;
        NTSTATUS status = kernel::STATUS_SUCCESS;
        if (CallFails(PcCall::NewMasterDmaChannel, &status)) {
            return status;
        }
        // Uses the device recorded by InitCommon, so before Init it passes a null device.
        return NewDmaChannel(mDevice, maximumLength, dma32, dma64, channel);
    }
    void Notify(IServiceGroup* group) override
    {
        if (group != nullptr) {
            group->RequestService();
        }
    }
};

class MidiPort final : public IPortMidi, public PortBase {
public:
    MidiPort() : PortBase(PortKind::Midi, this) { CountObject(1); }
    ~MidiPort() override
    {
        // Gives back the reference RegisterServiceGroup took.
        ReleaseAndClear(mRegisteredGroup);
        CountObject(-1);
    }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IPort || iid == IID_IPortMidi) {
            *out = static_cast<IPortMidi*>(this);
        } else if (iid == IID_PortBase) {
            *out = static_cast<PortBase*>(this);
        } else {
            *out = nullptr;
            return kernel::STATUS_INVALID_PARAMETER;
        }
        AddRef();
        return kernel::STATUS_SUCCESS;
    }
    PORTCLS_REFCOUNT(delete this)
    NTSTATUS Init(kernel::DeviceObject* device, kernel::Irp*, IUnknown* miniport, IUnknown* adapter, IResourceList* resources) override
    {
        return InitWith<IMiniportMidi>(device, miniport, IID_IMiniportMidi, [&](IMiniportMidi* typed) {
            IServiceGroup* group = nullptr;
            const NTSTATUS status = typed->Init(adapter, resources, this, &group);
            // The port keeps the group through RegisterServiceGroup; the one handed out is the caller's.
            ReleaseAndClear(group);
            return status;
        });
    }
    void RegisterServiceGroup(IServiceGroup* group) override
    {
        if (group != nullptr) {
            // The new group is referenced before the old one is released, so registering the group
            // already held never drops it to zero; null just clears the registration.
            group->AddRef();
        }
        ReleaseAndClear(mRegisteredGroup);
        mRegisteredGroup = group;
    }
    void Notify(IServiceGroup* group) override
    {
        if (group != nullptr) {
            group->RequestService();
        }
    }
};

class TopologyPort final : public IPortTopology, public PortBase {
public:
    TopologyPort() : PortBase(PortKind::Topology, this) { CountObject(1); }
    ~TopologyPort() override { CountObject(-1); }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IPort || iid == IID_IPortTopology) {
            *out = static_cast<IPortTopology*>(this);
        } else if (iid == IID_PortBase) {
            *out = static_cast<PortBase*>(this);
        } else {
            *out = nullptr;
            return kernel::STATUS_INVALID_PARAMETER;
        }
        AddRef();
        return kernel::STATUS_SUCCESS;
    }
    PORTCLS_REFCOUNT(delete this)
    NTSTATUS Init(kernel::DeviceObject* device, kernel::Irp*, IUnknown* miniport, IUnknown* adapter, IResourceList* resources) override
    {
        return InitWith<IMiniportTopology>(device, miniport, IID_IMiniportTopology,
                                     [&](IMiniportTopology* typed) { return typed->Init(adapter, resources, this); });
    }
};

class EmptyResourceList final : public IResourceList {
public:
    EmptyResourceList() { CountObject(1); }
    ~EmptyResourceList() { CountObject(-1); }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        // A query for IID_PortBase fails, so PortBase::Of never takes a list for a port.
        if (iid == IID_IUnknown || iid == IID_IResourceList) {
            *out = this;
            AddRef();
            return kernel::STATUS_SUCCESS;
        }
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    PORTCLS_REFCOUNT(delete this)
    uint32_t NumberOfEntries() override { return 0; }

private:
    // Starts at one, the reference NewEmptyResourceList hands out, which Start gives back with
    // ReleaseAndClear.
    std::atomic<uint32_t> mRefs{1};
};

} // namespace

void CountObject(int delta) { gLiveObjects += delta; }
uint64_t LiveObjects() { return uint64_t(gLiveObjects.load()); }

PortBase* PortBase::Of(IUnknown* unknown)
{
    void* found = nullptr;
    if (unknown == nullptr || !kernel::NT_SUCCESS(unknown->QueryInterface(IID_PortBase, &found))) {
        return nullptr;
    }
    auto* port = static_cast<PortBase*>(found);
    // Drops the reference the query took, so the pointer is borrowed and valid only while the
    // caller holds the object otherwise.
    port->mUnknown->Release();
    return port;
}

NTSTATUS PortBase::InitCommon(kernel::DeviceObject* device, IUnknown* miniport, const GUID& iid, void** typed)
{
    NTSTATUS status = kernel::STATUS_SUCCESS;
    if (CallFails(PcCall::PortInit, &status)) {
        return status;
    }
    // A second Init on a port already holding a miniport is refused, as is a null miniport.
    if (mMiniport != nullptr || miniport == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    mDevice = device;
    // On success InitWith gets a referenced typed interface; Describe keeps it in mMiniport, or
    // InitWith releases it on failure.
    return miniport->QueryInterface(iid, typed);
}

NTSTATUS PortBase::Describe(IMiniport* miniport)
{
    const PCFILTER_DESCRIPTOR* description = nullptr;
    const NTSTATUS status = miniport->GetDescription(&description);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    // A success without a description counts as failure, so a kept miniport always comes with one.
    if (description == nullptr) {
        return kernel::STATUS_UNSUCCESSFUL;
    }
    mMiniport = miniport;
    mDescription = description;
    return kernel::STATUS_SUCCESS;
}

void PortBase::DropMiniport()
{
    // The description belongs to the miniport, so it is cleared before the miniport is released.
    mDescription = nullptr;
    ReleaseAndClear(mMiniport);
}

NTSTATUS NewWaveCyclicPort(IPort** port)
{
    *port = new WaveCyclicPort;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS NewMidiPort(IPort** port)
{
    *port = new MidiPort;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS NewTopologyPort(IPort** port)
{
    *port = new TopologyPort;
    return kernel::STATUS_SUCCESS;
}

IResourceList* NewEmptyResourceList() { return new EmptyResourceList; }

} // namespace portcls
