#pragma once
// The topology miniport: the analog side of the nine wave device indices,
// a playback path (render bridge, volume, line out) and a capture path
// (line in, mute, capture bridge) for each. It holds no hardware state.

#include "platform/portcls/PortCls.h"
#include "wdm/WdmObject.h"

namespace wdm {

class IAdapterCommon;

inline constexpr uint32_t kTopologyPins = 36;
inline constexpr uint32_t kTopologyNodes = 18;
// Pins of wave device k's paths.
constexpr uint32_t TopologyRenderIn(uint32_t k) { return 2 * k; }
constexpr uint32_t TopologyLineOut(uint32_t k) { return 2 * k + 1; }
constexpr uint32_t TopologyLineIn(uint32_t k) { return 18 + 2 * k; }
constexpr uint32_t TopologyCaptureOut(uint32_t k) { return 19 + 2 * k; }

const portcls::PCFILTER_DESCRIPTOR& TopologyFilter();

class TopologyMiniport final : public portcls::IMiniportTopology, public WdmObject {
public:
    explicit TopologyMiniport(kernel::Kernel& kernel);
    ~TopologyMiniport() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS GetDescription(const portcls::PCFILTER_DESCRIPTOR** description) override;
    kernel::NTSTATUS DataRangeIntersection(uint32_t pinId, const portcls::KSDATARANGE* clientRange, const portcls::KSDATARANGE* myRange,
                                           uint32_t outputLength, void* resultFormat, uint32_t* resultLength) override;
    kernel::NTSTATUS Init(portcls::IUnknown* adapter, portcls::IResourceList* resources, portcls::IPortTopology* port) override;

private:
    IAdapterCommon* mAdapterCommon = nullptr;
    portcls::IPortTopology* mPort = nullptr;
};

} // namespace wdm
