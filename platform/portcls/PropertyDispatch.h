#pragma once
// Port Class's dispatch of a property request a client sends to a filter:
// the client's bytes hold the node-property header, then the instance; the
// value buffer is as large as the client gives. The request goes to the
// item of (node, set, id) in the node's automation table, or for the filter
// (node -1) to the filter's own automation, with the verb passed on as it is.

#include "platform/portcls/PortCls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace portcls {

struct PropertyReply {
    NTSTATUS status = kernel::STATUS_INVALID_PARAMETER;
    std::vector<uint8_t> value; // the bytes written, `written` of them
    uint32_t written = 0;
};

// A node-property request's bytes: the header, then `instance`.
std::vector<uint8_t> NodePropertyBytes(const GUID& set, uint32_t id, uint32_t verb, uint32_t node, const std::vector<uint8_t>& instance);

PropertyReply DispatchProperty(const PCFILTER_DESCRIPTOR& filter, IUnknown* miniport, const std::vector<uint8_t>& request,
                               uint32_t valueSize);

// One line: node, id, verb, status, bytes written and the first value word
// (of a basic-support reply, its access flags in hex).
std::string PropertyReport(const std::vector<uint8_t>& request, const PropertyReply& reply);

} // namespace portcls
