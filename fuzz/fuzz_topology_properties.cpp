// Property requests with arbitrary nodes, ids, verbs, instances and value
// sizes against the topology: through Port Class's dispatch from the
// client's bytes as given (cut short too), and to each of the three
// handlers directly with any node. Every buffer is exactly as large as the
// client says, so a read or write past it is caught; a failed request leaves
// the value untouched and reports no bytes, a successful one no more than the
// buffer holds.
#include "fuzz/FuzzInput.h"

#include "platform/portcls/PropertyDispatch.h"
#include "wdm/TopologyMiniport.h"
#include "wdm/TopologyProperties.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzzing::Check;
using namespace portcls;

constexpr uint8_t kUntouched = 0xA5;

// Mostly values the handlers tell apart, sometimes any word.
uint32_t Node(fuzzing::Input& in)
{
    const uint8_t pick = in.Byte();
    return pick & 0x80 ? in.Word() : uint32_t(pick % 20) - 1;
}

uint32_t Id(fuzzing::Input& in)
{
    const uint8_t pick = in.Byte();
    const uint32_t ids[] = {KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_AUDIO_CPU_RESOURCES, pick};
    return pick & 0x80 ? in.Word() : ids[pick % 4];
}

uint32_t Verb(fuzzing::Input& in)
{
    const uint8_t pick = in.Byte();
    const uint32_t verbs[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT, 0};
    return pick & 0x80 ? in.Word() : verbs[pick % 4] | (pick & 0x40 ? KSPROPERTY_TYPE_GET : 0);
}

void AskHandler(PCPFNPROPERTY_HANDLER handler, uint32_t node, uint32_t id, uint32_t verb,
                const std::vector<uint8_t>& instance, uint32_t valueSize)
{
    std::unique_ptr<uint8_t[]> exact(instance.empty() ? nullptr : new uint8_t[instance.size()]);
    if (exact) {
        std::copy(instance.begin(), instance.end(), exact.get());
    }
    std::unique_ptr<uint8_t[]> value(valueSize == 0 ? nullptr : new uint8_t[valueSize]);
    std::fill_n(value.get(), valueSize, kUntouched);
    const PCPROPERTY_ITEM item{&KSPROPSETID_Audio, id, 0, handler};
    PCPROPERTY_REQUEST call{nullptr, nullptr, node, &item, verb, uint32_t(instance.size()), exact.get(), valueSize, value.get()};
    const NTSTATUS status = handler(&call);
    if (kernel::NT_SUCCESS(status)) {
        Check(call.ValueSize <= valueSize);
        return;
    }
    Check(call.ValueSize == 0);
    for (uint32_t i = 0; i < valueSize; ++i) {
        Check(value[i] == kUntouched);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::Input in(data, size);
    const uint32_t node = Node(in);
    const uint32_t id = Id(in);
    const uint32_t verb = Verb(in);
    const uint32_t valueSize = in.Byte();
    const uint8_t cut = in.Byte();
    const std::vector<uint8_t> instance = in.Bytes(in.Byte() % 24);

    std::vector<uint8_t> request = NodePropertyBytes(KSPROPSETID_Audio, id, verb, node, instance);
    if (cut & 0x80) {
        request.resize(cut % request.size());
    }
    const PropertyReply reply = DispatchProperty(wdm::TopologyFilter(), nullptr, request, valueSize);
    Check(reply.written <= valueSize && reply.value.size() == reply.written);
    Check(kernel::NT_SUCCESS(reply.status) || reply.written == 0);

    for (PCPFNPROPERTY_HANDLER handler : {wdm::TopologyVolumeHandler, wdm::TopologyMuteHandler, wdm::TopologyCpuResourcesHandler}) {
        AskHandler(handler, node, id, verb, instance, valueSize);
    }
    return 0;
}
