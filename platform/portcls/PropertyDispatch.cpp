/*
 * Builds node-property requests as raw bytes, routes them to the property handler a filter
 * descriptor declares, and renders a reply as one line of text. A request is the header copied
 * bytewise, followed by the instance. DispatchProperty reads that header back the same way and
 * picks the automation table by node. It then gives the handler private copies of the instance and
 * value, so the handler's writes land only in the reply.
 */
#include "platform/portcls/PropertyDispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace portcls {

std::vector<uint8_t> NodePropertyBytes(const GUID& set, uint32_t id, uint32_t verb, uint32_t node, const std::vector<uint8_t>& instance)
{
    // The trailing reserved field is zeroed, so equal arguments give equal bytes; with a 4-byte
    // instance the result is sizeof(KSNODEPROPERTY) + 4 bytes.
    KSNODEPROPERTY header{{set, id, verb}, node, 0};
    std::vector<uint8_t> bytes(sizeof header + instance.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!instance.empty()) {
        std::memcpy(bytes.data() + sizeof header, instance.data(), instance.size());
    }
    return bytes;
}

PropertyReply DispatchProperty(const PCFILTER_DESCRIPTOR& filter, IUnknown* miniport, const std::vector<uint8_t>& request,
                               uint32_t valueSize)
{
    PropertyReply reply;
    if (request.size() < sizeof(KSNODEPROPERTY)) {
        reply.status = kernel::STATUS_BUFFER_TOO_SMALL;
        return reply;
    }
    KSNODEPROPERTY header;
    std::memcpy(&header, request.data(), sizeof header);
    const PCAUTOMATION_TABLE* table = nullptr;
    // A node id at or past NodeCount leaves table null, so the search finds nothing and the reply
    // is STATUS_NOT_SUPPORTED.
    if (header.NodeId == PCFILTER_NODE) {
        table = filter.AutomationTable;
    } else if (header.NodeId < filter.NodeCount) {
        table = filter.Nodes[header.NodeId].AutomationTable;
    }
    const PCPROPERTY_ITEM* item = nullptr;
    // Set and id must both match, and the scan runs to the end of the table, so the last matching
    // item is the one used.
    for (uint32_t i = 0; table != nullptr && i < table->PropertyCount; ++i) {
        const PCPROPERTY_ITEM& candidate = table->Properties[i];
        if (*candidate.Set == header.Property.Set && candidate.Id == header.Property.Id) {
            item = &candidate;
        }
    }
    if (item == nullptr || item->Handler == nullptr) {
        reply.status = kernel::STATUS_NOT_SUPPORTED;
        return reply;
    }
    // The handler sees copies of exactly the sizes the client gave.
    std::vector<uint8_t> instance(request.begin() + sizeof header, request.end());
    reply.value.assign(valueSize, 0);
    PCPROPERTY_REQUEST call{miniport,
                            nullptr,
                            header.NodeId,
                            item,
                            header.Property.Flags,
                            uint32_t(instance.size()),
                            instance.empty() ? nullptr : instance.data(),
                            valueSize,
                            valueSize == 0 ? nullptr : reply.value.data()};
    reply.status = item->Handler(&call);
    // A reported size larger than the buffer is cut to valueSize; with valueSize 8 and
    // call.ValueSize 4 the reply keeps 4 bytes, and a failing status keeps none.
    reply.written = kernel::NT_SUCCESS(reply.status) ? std::min(call.ValueSize, valueSize) : 0;
    reply.value.resize(reply.written);
    return reply;
}

std::string PropertyReport(const std::vector<uint8_t>& request, const PropertyReply& reply)
{
    KSNODEPROPERTY header{};
    // Copies no more than the request holds, so a short request prints the zeroed rest of the
    // header.
    std::memcpy(&header, request.data(), std::min(request.size(), sizeof header));
    int32_t word = 0;
    if (reply.written >= 4) {
        std::memcpy(&word, reply.value.data(), 4);
    }
    char line[160];
    // NodeId is printed signed, so PCFILTER_NODE shows as -1.
    const int length = std::snprintf(line, sizeof line, "node %d id %u verb 0x%x: status 0x%08X, %u bytes", int32_t(header.NodeId),
                                     header.Property.Id, header.Property.Flags, uint32_t(reply.status), reply.written);
    std::string text(line, size_t(std::max(length, 0)));
    if (reply.written < 4) {
        return text;
    }
    // A basic-support reply begins with its access flags, not a value.
    if ((header.Property.Flags & KSPROPERTY_TYPE_BASICSUPPORT) != 0) {
        std::snprintf(line, sizeof line, ", access flags 0x%X", uint32_t(word));
    } else {
        std::snprintf(line, sizeof line, ", value %d", word);
    }
    return text + line;
}

} // namespace portcls
