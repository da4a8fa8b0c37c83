/*
 * Describes a topology filter with nine identical playback and capture paths and serves it to the
 * port. The descriptor tables are built once in a function-local static and handed out by
 * GetDescription. Pin numbers come from the TopologyRenderIn, TopologyLineOut, TopologyLineIn and
 * TopologyCaptureOut helpers. Init keeps references to the port and the adapter common object, and
 * the destructor releases them.
 */
#include "wdm/TopologyMiniport.h"

#include "wdm/AdapterCommon.h"
#include "wdm/TopologyProperties.h"
#include "wdm/WaveFilter.h"

namespace wdm {

using namespace portcls;

namespace {

// {843CFBA7-5728-4EE3-9B4D-2898B5870D17} with k added to the first field.
constexpr kernel::GUID PinName(uint32_t k) { return {0x843CFBA7 + k, 0x5728, 0x4EE3, {0x9B, 0x4D, 0x28, 0x98, 0xB5, 0x87, 0x0D, 0x17}}; }
// {185FEDE5-9905-11D1-95A9-00C04FB925D3} and {185FEDEE-9905-11D1-95A9-00C04FB925D3}
constexpr kernel::GUID kVolumeName = {0x185FEDE5, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
constexpr kernel::GUID kMuteName = {0x185FEDEE, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

// Storage for the whole descriptor: nine pin names, one shared analog range, and four connections
// for each of nine devices. The filter points into these arrays, and the pins point into ranges
// and names, so everything must live as long as the filter.
struct Tables {
    kernel::GUID names[9];
    const KSDATARANGE* ranges[1];
    PCPIN_DESCRIPTOR pins[kTopologyPins];
    PCNODE_DESCRIPTOR nodes[kTopologyNodes];
    PCCONNECTION_DESCRIPTOR connections[36];
    PCFILTER_DESCRIPTOR filter;

    Tables()
    {
        ranges[0] = &AnalogRange();
        // Each pin has one data range, the shared analog one, and no communication type. Line pins
        // carry the device's name GUID; bridge pins carry none.
        const auto pin = [&](KSPIN_DATAFLOW flow, const kernel::GUID* category, const kernel::GUID* name) {
            return PCPIN_DESCRIPTOR{0, 0, 0, nullptr, {1, ranges, flow, KSPIN_COMMUNICATION_NONE, category, name}};
        };
        uint32_t c = 0;
        // Example for k 2: render in is pin 4, line out 5, line in 22 and capture out 23, with
        // volume node 2 and mute node 11.
        for (uint32_t k = 0; k < 9; ++k) {
            names[k] = PinName(k);
            pins[TopologyRenderIn(k)] = pin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO, nullptr);
            pins[TopologyLineOut(k)] = pin(KSPIN_DATAFLOW_OUT, &KSNODETYPE_LINE_CONNECTOR, &names[k]);
            pins[TopologyLineIn(k)] = pin(KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR, &names[k]);
            pins[TopologyCaptureOut(k)] = pin(KSPIN_DATAFLOW_OUT, &KSCATEGORY_AUDIO, nullptr);
            nodes[k] = {0, &TopologyVolumeAutomation(), &KSNODETYPE_VOLUME, &kVolumeName};
            nodes[9 + k] = {0, &TopologyMuteAutomation(), &KSNODETYPE_MUTE, &kMuteName};
            // Playback runs from render in to volume node input 1, then from volume output 0 to
            // line out. Capture runs from line in through mute node 9 + k to capture out.
            connections[c++] = {PCFILTER_NODE, TopologyRenderIn(k), k, 1};
            connections[c++] = {k, 0, PCFILTER_NODE, TopologyLineOut(k)};
            connections[c++] = {PCFILTER_NODE, TopologyLineIn(k), 9 + k, 1};
            connections[c++] = {9 + k, 0, PCFILTER_NODE, TopologyCaptureOut(k)};
        }
        // c is 36 here, which fills the connections array exactly.
        filter = {0, nullptr, sizeof(PCPIN_DESCRIPTOR), kTopologyPins, pins, sizeof(PCNODE_DESCRIPTOR), kTopologyNodes, nodes, c,
                  connections, 0, nullptr};
    }
};

} // namespace

const PCFILTER_DESCRIPTOR& TopologyFilter()
{
    // Built on the first call and shared with every later call.
    static const Tables tables;
    return tables.filter;
}

TopologyMiniport::TopologyMiniport(kernel::Kernel& kernel) : WdmObject(kernel) {}

TopologyMiniport::~TopologyMiniport()
{
    ReleaseAndClear(mPort);
    ReleaseAndClear(mAdapterCommon);
}

kernel::NTSTATUS TopologyMiniport::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IMiniport || iid == IID_IMiniportTopology) {
        *out = static_cast<IMiniportTopology*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

kernel::NTSTATUS TopologyMiniport::GetDescription(const PCFILTER_DESCRIPTOR** description)
{
    *description = &TopologyFilter();
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS TopologyMiniport::DataRangeIntersection(uint32_t, const KSDATARANGE*, const KSDATARANGE*, uint32_t, void*, uint32_t*)
{
    // Data range intersection is not handled by this miniport.
    return kernel::STATUS_NOT_IMPLEMENTED;
}

kernel::NTSTATUS TopologyMiniport::Init(IUnknown* adapter, IResourceList*, IPortTopology* port)
{
    // A second Init is refused while a port is held.
    if (adapter == nullptr || port == nullptr || mPort != nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    mPort = port;
    mPort->AddRef();
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    mAdapterCommon = AdapterCommonOf(adapter, &status);
    if (mAdapterCommon == nullptr) {
        // On failure the port reference is dropped and mPort cleared, so Init can be called again;
        // the status from AdapterCommonOf is returned.
        ReleaseAndClear(mPort);
        return status;
    }
    return kernel::STATUS_SUCCESS;
}

} // namespace wdm
