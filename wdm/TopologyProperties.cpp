/*
 * Property handlers for the topology nodes: volume level, mute and CPU resources. Every get
 * reports 0 and every accepted set changes nothing, so the handlers only check node, channel and
 * buffer size and then shape the reply. Basic support fills as much of a description as the buffer
 * holds. Each refusal in the three handlers passes through Refuse, so no value size is reported
 * with an error.
 */
#include "wdm/TopologyProperties.h"

#include <cstring>

namespace wdm {

using namespace portcls;

namespace {

constexpr uint32_t kGetSetSupport = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
constexpr uint32_t kGetSupport = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT;
// Only node 0 answers the volume property; volume nodes 1 to 8 are refused.
constexpr uint32_t kVolumeNode = 0;
// Accepted as a channel only for a set.
constexpr uint32_t kAllChannels = 0xFFFFFFFF;
// The full basic support reply places a description, a members header and one stepped range back
// to back; the assert fixes the total at 72 bytes.
constexpr uint32_t kVolumeReplySize =
    sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) + sizeof(KSPROPERTY_STEPPING_LONG);
static_assert(kVolumeReplySize == 72);

// The channel is the first four bytes of the instance data, copied byte by byte. Missing or
// shorter instance data gives false.
bool Channel(const PCPROPERTY_REQUEST* request, uint32_t* channel)
{
    if (request->Instance == nullptr || request->InstanceSize < sizeof(uint32_t)) {
        return false;
    }
    std::memcpy(channel, request->Instance, sizeof *channel);
    return true;
}

// The caller must already have checked that Value holds four bytes.
void PutU32(PCPROPERTY_REQUEST* request, uint32_t value)
{
    std::memcpy(request->Value, &value, sizeof value);
    request->ValueSize = sizeof value;
}

bool ValueAtLeast(const PCPROPERTY_REQUEST* request, uint32_t size)
{
    return request->Value != nullptr && request->ValueSize >= size;
}

KSPROPERTY_DESCRIPTION Description(uint32_t access, uint32_t size, uint32_t type, uint32_t members)
{
    // The type is given in the general property type set with no flags, and members is the number
    // of member lists that follow.
    return {access, size, {KSPROPTYPESETID_General, type, 0}, members, 0};
}

// A description up to the size the buffer allows: the whole, or the access flags alone.
kernel::NTSTATUS DescribeFlat(PCPROPERTY_REQUEST* request, uint32_t access, uint32_t type)
{
    if (ValueAtLeast(request, sizeof(KSPROPERTY_DESCRIPTION))) {
        const KSPROPERTY_DESCRIPTION description = Description(access, sizeof(KSPROPERTY_DESCRIPTION), type, 0);
        std::memcpy(request->Value, &description, sizeof description);
        request->ValueSize = sizeof description;
        return kernel::STATUS_SUCCESS;
    }
    if (ValueAtLeast(request, sizeof(uint32_t))) {
        PutU32(request, access);
        return kernel::STATUS_SUCCESS;
    }
    // With fewer than four bytes, ValueSize is left as it was and callers decide how to refuse.
    return kernel::STATUS_INVALID_DEVICE_REQUEST;
}

// Mute nodes 9 to 12 and 17 belong to wave indices 0 to 3 and 8, the ones StartDevice installs.
bool IsAnsweredMuteNode(uint32_t node) { return node == 9 || node == 10 || node == 11 || node == 12 || node == 17; }

// A request without a property item counts as id 0.
uint32_t IdOf(const PCPROPERTY_REQUEST* request) { return request->PropertyItem != nullptr ? request->PropertyItem->Id : 0; }

kernel::NTSTATUS Refuse(PCPROPERTY_REQUEST* request, kernel::NTSTATUS status)
{
    // A zero value size keeps partial data from being reported with the error.
    request->ValueSize = 0;
    return status;
}

} // namespace

kernel::NTSTATUS TopologyVolumeHandler(PCPROPERTY_REQUEST* request)
{
    if (request->Node == PCFILTER_NODE) {
        return Refuse(request, kernel::STATUS_INVALID_PARAMETER);
    }
    const bool volume = request->Node == kVolumeNode && IdOf(request) == KSPROPERTY_AUDIO_VOLUMELEVEL;
    uint32_t channel = 0;
    // Verbs are tried in the order get, set, basic support, so a request with several bits set
    // takes only the first matching branch.
    if (request->Verb & KSPROPERTY_TYPE_GET) {
        // Channels 0 and 1 are answered, always with level 0.
        if (Channel(request, &channel) && channel <= 1 && ValueAtLeast(request, 4) && volume) {
            PutU32(request, 0);
            return kernel::STATUS_SUCCESS;
        }
    } else if (request->Verb & KSPROPERTY_TYPE_SET) {
        // A set needs exactly four bytes and may name all channels at once; the value is not
        // stored.
        if (Channel(request, &channel) && (channel <= 1 || channel == kAllChannels) && request->Value != nullptr &&
            request->ValueSize == 4 && volume) {
            return kernel::STATUS_SUCCESS;
        }
    } else if ((request->Verb & KSPROPERTY_TYPE_BASICSUPPORT) && volume) {
        // The description's size field names the full 72-byte reply even when only part of it
        // fits.
        KSPROPERTY_DESCRIPTION description = Description(kGetSetSupport, kVolumeReplySize, VT_I4, 1);
        // The reply depends on buffer size: 72 bytes or more get all three parts, room for the
        // description gets only the description, and four bytes get only the access flags.
        if (ValueAtLeast(request, kVolumeReplySize)) {
            const KSPROPERTY_MEMBERSHEADER members = {KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0};
            const KSPROPERTY_STEPPING_LONG range = {0x20000, 0, int32_t(0xFFC20000), 0};
            auto* out = static_cast<uint8_t*>(request->Value);
            std::memcpy(out, &description, sizeof description);
            std::memcpy(out + sizeof description, &members, sizeof members);
            std::memcpy(out + sizeof description + sizeof members, &range, sizeof range);
            request->ValueSize = kVolumeReplySize;
            return kernel::STATUS_SUCCESS;
        }
        if (ValueAtLeast(request, sizeof description)) {
            std::memcpy(request->Value, &description, sizeof description);
            request->ValueSize = sizeof description;
            return kernel::STATUS_SUCCESS;
        }
        if (ValueAtLeast(request, 4)) {
            PutU32(request, kGetSetSupport);
            return kernel::STATUS_SUCCESS;
        }
        return Refuse(request, kernel::STATUS_INVALID_DEVICE_REQUEST);
    }
    return Refuse(request, kernel::STATUS_INVALID_PARAMETER);
}

kernel::NTSTATUS TopologyMuteHandler(PCPROPERTY_REQUEST* request)
{
    if (request->Node == PCFILTER_NODE) {
        return Refuse(request, kernel::STATUS_INVALID_PARAMETER);
    }
    const bool mute = IdOf(request) == KSPROPERTY_AUDIO_MUTE;
    uint32_t channel = 0;
    if (request->Verb & KSPROPERTY_TYPE_GET) {
        // Only channel 0 of the answered mute nodes is reported, always as 0.
        if (Channel(request, &channel) && channel == 0 && ValueAtLeast(request, 4) && IsAnsweredMuteNode(request->Node) && mute) {
            PutU32(request, 0);
            return kernel::STATUS_SUCCESS;
        }
    } else if (request->Verb & KSPROPERTY_TYPE_SET) {
        if (Channel(request, &channel) && channel == 0 && request->Value != nullptr && request->ValueSize == 4 &&
            IsAnsweredMuteNode(request->Node) && mute) {
            return kernel::STATUS_SUCCESS;
        }
    } else if ((request->Verb & KSPROPERTY_TYPE_BASICSUPPORT) && request->Node == 9 && mute && ValueAtLeast(request, 4)) {
        return DescribeFlat(request, kGetSetSupport, VT_BOOL);
    }
    return Refuse(request, kernel::STATUS_INVALID_PARAMETER);
}

kernel::NTSTATUS TopologyCpuResourcesHandler(PCPROPERTY_REQUEST* request)
{
    // The CPU property is answered for any node except the filter itself, which gets its own error
    // code.
    if (request->Node == PCFILTER_NODE) {
        return Refuse(request, kernel::STATUS_INVALID_DEVICE_REQUEST);
    }
    if (request->Verb & KSPROPERTY_TYPE_GET) {
        if (!ValueAtLeast(request, 4)) {
            return Refuse(request, kernel::STATUS_BUFFER_TOO_SMALL);
        }
        PutU32(request, 0);
        return kernel::STATUS_SUCCESS;
    }
    if (request->Verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        const kernel::NTSTATUS status = DescribeFlat(request, kGetSupport, VT_I4);
        // A failed description still goes through Refuse, so the value size is cleared.
        return kernel::NT_SUCCESS(status) ? status : Refuse(request, status);
    }
    // A set is refused because this property is get-only.
    return Refuse(request, kernel::STATUS_INVALID_DEVICE_REQUEST);
}

const PCAUTOMATION_TABLE& TopologyVolumeAutomation()
{
    static const PCPROPERTY_ITEM items[] = {
        {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetSupport, TopologyVolumeHandler},
        {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetSupport, TopologyCpuResourcesHandler},
    };
    // Each node type's table lists its own property plus CPU resources, and the count 2 matches
    // the items.
    static const PCAUTOMATION_TABLE table = {sizeof(PCPROPERTY_ITEM), 2, items};
    return table;
}

const PCAUTOMATION_TABLE& TopologyMuteAutomation()
{
    static const PCPROPERTY_ITEM items[] = {
        {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGetSetSupport, TopologyMuteHandler},
        {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetSupport, TopologyCpuResourcesHandler},
    };
    static const PCAUTOMATION_TABLE table = {sizeof(PCPROPERTY_ITEM), 2, items};
    return table;
}

} // namespace wdm
