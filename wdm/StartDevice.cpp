/*
 * Starts the adapter once. The start request is first reused to query the bus driver's audio
 * interface from the child's stack, then passed to every port Init. After reading the bus
 * configuration and registering callbacks, it creates an adapter common object if resources are
 * given and installs five MIDI subdevices. Unless the configuration says MIDI only, it also
 * installs wave subdevices for five of the nine wave indices and one topology subdevice, and wires
 * each wave port to the topology filter with two physical connections. mStarted is set only on
 * success.
 */
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Wait.h"
#include "platform/portcls/PortCls.h"
#include "protocol/WdmAudioInterface.h"
#include "wdm/AdapterCommon.h"
#include "wdm/AdapterDevice.h"
#include "wdm/MidiMiniport.h"
#include "wdm/TopologyMiniport.h"
#include "wdm/VexaWdmDriver.h"
#include "wdm/WaveFilter.h"
#include "wdm/WaveMiniport.h"

#include <bit>

namespace wdm {

using namespace portcls;

namespace {

// Holds the name a MIDI subdevice is registered under and the cable given to its miniport. The
// cable ends up in the high nibble of each event header.
struct MidiSubdevice {
    const char16_t* name;
    uint16_t cable;
};
constexpr MidiSubdevice kMidiSubdevices[] = {{u"Midi1", 0}, {u"Midi2", 1}, {u"MidiC", 4}, {u"MidiVP1", 5}, {u"MidiVP2", 6}};

// Indexed by wave device index. Only the entries listed in kInstalledWaveIndices get registered,
// so the WaveB names are not used here.
constexpr const char16_t* kWaveNames[kWaveIndices] = {u"WaveA1", u"WaveA2", u"WaveA3", u"WaveA4", u"WaveB1",
                                                      u"WaveB2", u"WaveB3", u"WaveB4", u"WaveC1"};
constexpr uint32_t kInstalledWaveIndices[] = {0, 1, 2, 3, 8};

// The waiter is signalled only when the lower driver pended. STATUS_MORE_PROCESSING_REQUIRED stops
// completion, so the start request stays with this driver for the rest of the start.
kernel::NTSTATUS QueryDone(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    if (irp->PendingReturned) {
        kernel::KeSetEvent(static_cast<kernel::Event*>(context), 0, false);
    }
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

// The start request itself, turned into the interface query and sent to the top of the child's stack.
kernel::NTSTATUS QueryAudioInterface(AdapterDevice& holder, kernel::Irp* irp)
{
    // A PnP query that no driver answers must come back as STATUS_NOT_SUPPORTED, so that status is
    // preset.
    irp->IoStatus.Status = kernel::STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    // The current location is copied first and its major and minor codes then replaced, which
    // turns the start request into the query.
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
    next->MajorFunction = kernel::IRP_MJ_PNP;
    next->MinorFunction = kernel::IRP_MN_QUERY_INTERFACE;
    // Static, so the GUID the pointer refers to outlives this call.
    static constexpr kernel::GUID kAudioInterface = std::bit_cast<kernel::GUID>(protocol::GUID_WdmAudioInterface);
    next->Parameters.QueryInterface.InterfaceType = &kAudioInterface;
    next->Parameters.QueryInterface.Size = protocol::kWdmAudioInterfaceSize;
    next->Parameters.QueryInterface.Version = protocol::kWdmAudioInterfaceVersion;
    // The bus driver fills the interface directly into the holder.
    next->Parameters.QueryInterface.Interface = reinterpret_cast<kernel::INTERFACE*>(&holder.mAudioInterface);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    kernel::Event done(holder.mPortClsDevice->GetKernel(), kernel::NotificationEvent, false);
    kernel::IoSetCompletionRoutine(irp, QueryDone, &done, true, true, true);
    if (kernel::IoCallDriver(holder.mTopOfStack, irp) == kernel::STATUS_PENDING) {
        // The wait happens only on STATUS_PENDING; on any other return the completion routine has
        // already run and the status is final.
        kernel::KeWaitForSingleObject(&done, nullptr);
    }
    return irp->IoStatus.Status;
}

kernel::NTSTATUS InstallMidiSubdevice(AdapterDevice& holder, const MidiSubdevice& entry, kernel::Irp* irp, IUnknown* adapterCommon,
                                      IResourceList* resources)
{
    IPort* port = nullptr;
    kernel::NTSTATUS status = PcNewPort(&port, CLSID_PortMidi);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    MidiMiniport* miniport = WdmObject::Create<MidiMiniport>(holder.mPortClsDevice->GetKernel(), nullptr);
    if (miniport == nullptr) {
        port->Release();
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    // The cable is set before Init hands the miniport to the port.
    miniport->SetCable(&holder, entry.cable);
    status = port->Init(holder.mPortClsDevice, irp, static_cast<IMiniportMidi*>(miniport), adapterCommon, resources);
    if (kernel::NT_SUCCESS(status)) {
        status = PcRegisterSubdevice(holder.mPortClsDevice, entry.name, port);
    }
    // Both creation references are dropped on every path from here on, whatever Init and
    // registration returned.
    miniport->Release();
    port->Release();
    return status;
}

} // namespace

// Follows the same steps as a MIDI subdevice, but on a WaveCyclic port with the wave index given
// to the miniport. On success, portUnknown (if given) receives an IUnknown reference to the port,
// which the caller must release.
kernel::NTSTATUS InstallWaveSubdevice(AdapterDevice& holder, uint32_t index, const char16_t* name, kernel::Irp* irp,
                                      IUnknown* adapterCommon, IResourceList* resources, IUnknown** portUnknown)
{
    IPort* port = nullptr;
    kernel::NTSTATUS status = PcNewPort(&port, CLSID_PortWaveCyclic);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    WaveMiniport* miniport = WdmObject::Create<WaveMiniport>(holder.mPortClsDevice->GetKernel(), nullptr);
    if (miniport == nullptr) {
        port->Release();
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    miniport->SetDevice(&holder, index);
    status = port->Init(holder.mPortClsDevice, irp, static_cast<IMiniportWaveCyclic*>(miniport), adapterCommon, resources);
    if (kernel::NT_SUCCESS(status)) {
        status = PcRegisterSubdevice(holder.mPortClsDevice, name, port);
    }
    miniport->Release();
    if (kernel::NT_SUCCESS(status) && portUnknown != nullptr) {
        void* unknown = nullptr;
        port->QueryInterface(IID_IUnknown, &unknown);
        *portUnknown = static_cast<IUnknown*>(unknown);
    }
    port->Release();
    if (!kernel::NT_SUCCESS(status)) {
        holder.ClearWaveMiniport(index, miniport);
    }
    return status;
}

kernel::NTSTATUS StartDevice(kernel::DeviceObject* device, kernel::Irp* irp, IResourceList* resources)
{
    AdapterDevice* holder = AdapterDevice::Of(device);
    if (holder == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // Started once: the subdevices stay until removal.
    if (holder->mStarted) {
        return kernel::STATUS_SUCCESS;
    }
    // The query consumes the start request before any port sees it, and a failure ends the start
    // with nothing installed.
    kernel::NTSTATUS status = QueryAudioInterface(*holder, irp);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    holder->InterfaceTaken();
    const protocol::WdmAudioInterface& bus = holder->mAudioInterface;
    uint32_t reserved[2] = {};
    bus.QueryReserved(bus.Context, reinterpret_cast<uintptr_t>(holder->mPhysicalDevice), &reserved[0], &reserved[1]);
    uint32_t configuration = 0;
    bus.GetConfiguration(bus.Context, holder, &configuration);
    const bool midiOnly = (configuration & protocol::CONFIG_MIDI_ONLY) != 0;
    holder->RegisterCallbacks();

    IAdapterCommon* common = nullptr;
    if (resources != nullptr) {
        // The common object exists only when resources come with the start; otherwise every port
        // Init gets a null adapter common.
        AdapterCommon* created = WdmObject::Create<AdapterCommon>(device->GetKernel(), nullptr);
        if (created == nullptr) {
            holder->ReleaseBus();
            return kernel::STATUS_INSUFFICIENT_RESOURCES;
        }
        kernel::NTSTATUS ignored = kernel::STATUS_SUCCESS;
        // AdapterCommonOf yields a reference that is released at the end of the start, so the
        // creation reference can be dropped at once.
        common = AdapterCommonOf(static_cast<IAdapterCommon*>(created), &ignored);
        common->Init(resources, holder);
        created->Release();
    }

    // Installation stops at the first MIDI failure, and that status then skips all wave and
    // topology work.
    for (const MidiSubdevice& entry : kMidiSubdevices) {
        status = InstallMidiSubdevice(*holder, entry, irp, common, resources);
        if (!kernel::NT_SUCCESS(status)) {
            break;
        }
    }
    // No common object, so no teardown: nothing of the bus may stay held.
    if (common == nullptr) {
        holder->ReleaseBus();
    }

    // Slots for wave indices that are not installed stay null and are skipped when connecting.
    IUnknown* wavePorts[kWaveIndices] = {};
    IUnknown* topologyUnknown = nullptr;
    if (!midiOnly && kernel::NT_SUCCESS(status)) {
        for (uint32_t index : kInstalledWaveIndices) {
            status = InstallWaveSubdevice(*holder, index, kWaveNames[index], irp, common, resources, &wavePorts[index]);
        }
        if (kernel::NT_SUCCESS(status)) {
            IPort* port = nullptr;
            status = PcNewPort(&port, CLSID_PortTopology);
            if (kernel::NT_SUCCESS(status)) {
                TopologyMiniport* miniport = WdmObject::Create<TopologyMiniport>(device->GetKernel(), nullptr);
                // A failed creation turns into STATUS_INSUFFICIENT_RESOURCES, which skips Init and
                // registration.
                status = miniport != nullptr ? kernel::STATUS_SUCCESS : kernel::STATUS_INSUFFICIENT_RESOURCES;
                if (miniport != nullptr) {
                    status = port->Init(device, irp, static_cast<IMiniportTopology*>(miniport), common, resources);
                    if (kernel::NT_SUCCESS(status)) {
                        status = PcRegisterSubdevice(device, u"Topology", port);
                    }
                    miniport->Release();
                }
                if (kernel::NT_SUCCESS(status)) {
                    void* unknown = nullptr;
                    port->QueryInterface(IID_IUnknown, &unknown);
                    topologyUnknown = static_cast<IUnknown*>(unknown);
                }
                port->Release();
            }
        }
        // Without a registered topology port no connections are made, but the wave subdevices stay
        // registered.
        if (topologyUnknown != nullptr) {
            for (uint32_t k = 0; k < kWaveIndices; ++k) {
                if (wavePorts[k] == nullptr) {
                    continue;
                }
                // Failures are ignored: the capture-only devices have no render bridge.
                PcRegisterPhysicalConnection(device, topologyUnknown, TopologyCaptureOut(k), wavePorts[k], kWaveCaptureBridgePin);
                // Example: wave index 8 joins topology pin 35 to its capture bridge, and its
                // render bridge to topology pin 16.
                PcRegisterPhysicalConnection(device, wavePorts[k], kWaveRenderBridgePin, topologyUnknown, TopologyRenderIn(k));
            }
        }
        // Releases the IUnknown references taken by QueryInterface here and in
        // InstallWaveSubdevice.
        ReleaseAndClear(topologyUnknown);
        for (IUnknown*& port : wavePorts) {
            ReleaseAndClear(port);
        }
    }
    if (common != nullptr) {
        // Balances the reference from AdapterCommonOf.
        common->Release();
    }
    // Only full success marks the device started, so after a failure the next start runs every
    // step again.
    holder->mStarted = kernel::NT_SUCCESS(status);
    return status;
}

} // namespace wdm
