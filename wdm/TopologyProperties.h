#pragma once
// The topology's property handlers. The nodes keep no state: volume and
// mute read fixed values and accept settings without effect, and only the
// nodes of the installed paths answer.

#include "platform/portcls/PortCls.h"

namespace wdm {

kernel::NTSTATUS TopologyVolumeHandler(portcls::PCPROPERTY_REQUEST* request);
kernel::NTSTATUS TopologyMuteHandler(portcls::PCPROPERTY_REQUEST* request);
kernel::NTSTATUS TopologyCpuResourcesHandler(portcls::PCPROPERTY_REQUEST* request);

// Node automation: volume and CPU resources (nodes 0-8), mute and CPU resources (9-17).
const portcls::PCAUTOMATION_TABLE& TopologyVolumeAutomation();
const portcls::PCAUTOMATION_TABLE& TopologyMuteAutomation();

} // namespace wdm
