#pragma once
// The stand-in's own objects behind the Port Class interfaces: the three
// ports (each keeps its miniport and the description it gave), the service
// group, the DMA channel and the resource list. The test audio engine and
// Port Class's device reach a port's miniport through `PortBase`.

#include "platform/portcls/PortCls.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kernel {
class DeviceObject;
} // namespace kernel

namespace portcls {

// Not an interface of the platform: how the stand-in finds its own port behind an unknown.
inline constexpr GUID IID_PortBase = KsId(140);

enum class PortKind : uint8_t { WaveCyclic, Midi, Topology };

class PortBase {
public:
    virtual ~PortBase() { DropMiniport(); }
    PortKind Kind() const { return mKind; }
    IUnknown* Unknown() { return mUnknown; }
    // Set once the miniport's Init and GetDescription succeeded.
    IMiniport* Miniport() const { return mMiniport; }
    const PCFILTER_DESCRIPTOR* Description() const { return mDescription; }
    kernel::DeviceObject* Device() const { return mDevice; }
    // At removal: the port lets its miniport go, which lets the port go.
    void DropMiniport();
    // The MIDI port's registered service group (null elsewhere).
    IServiceGroup* RegisteredGroup() const { return mRegisteredGroup; }

    static PortBase* Of(IUnknown* unknown);

protected:
    PortBase(PortKind kind, IUnknown* unknown) : mKind(kind), mUnknown(unknown) {}
    NTSTATUS InitCommon(kernel::DeviceObject* device, IUnknown* miniport, const GUID& iid, void** typed);
    NTSTATUS Describe(IMiniport* miniport);
    // The common part of every port's Init: the miniport's typed interface,
    // its own Init (`init`), its description; a failure lets the miniport go.
    template <typename Miniport, typename InitMiniport>
    NTSTATUS InitWith(kernel::DeviceObject* device, IUnknown* miniport, const GUID& iid, InitMiniport init)
    {
        Miniport* typed = nullptr;
        NTSTATUS status = InitCommon(device, miniport, iid, reinterpret_cast<void**>(&typed));
        if (!kernel::NT_SUCCESS(status)) {
            return status;
        }
        status = init(typed);
        if (kernel::NT_SUCCESS(status)) {
            status = Describe(typed);
        }
        if (!kernel::NT_SUCCESS(status)) {
            typed->Release();
        }
        return status;
    }

    const PortKind mKind;
    IUnknown* const mUnknown;
    IMiniport* mMiniport = nullptr;
    const PCFILTER_DESCRIPTOR* mDescription = nullptr;
    kernel::DeviceObject* mDevice = nullptr;
    IServiceGroup* mRegisteredGroup = nullptr;
    std::atomic<uint32_t> mRefs{1};
};

NTSTATUS NewWaveCyclicPort(IPort** port);
NTSTATUS NewMidiPort(IPort** port);
NTSTATUS NewTopologyPort(IPort** port);

// A resource list with no entries.
IResourceList* NewEmptyResourceList();

// Objects of the stand-in alive now (ports, groups, channels, lists).
uint64_t LiveObjects();
void CountObject(int delta);

} // namespace portcls
