// The topology's property requests through Port Class's dispatch: each
// handler's answers by node, verb, channel and sizes; the basic-support
// replies at every size band, decoded field by field; the filter's own
// requests; a request shorter than its header refused before any handler.
#include "platform/portcls/PropertyDispatch.h"
#include "wdm/TopologyMiniport.h"
#include "wdm/TopologyProperties.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace portcls;

// One-letter verb aliases and short status aliases keep each PropertyCase row short;
// PropertyCaseName maps them back to words.
constexpr uint32_t G = KSPROPERTY_TYPE_GET, S = KSPROPERTY_TYPE_SET, B = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr uint32_t kVol = KSPROPERTY_AUDIO_VOLUMELEVEL, kMute = KSPROPERTY_AUDIO_MUTE, kCpu = KSPROPERTY_AUDIO_CPU_RESOURCES;
constexpr NTSTATUS OK = kernel::STATUS_SUCCESS, BAD = kernel::STATUS_INVALID_PARAMETER, DEV = kernel::STATUS_INVALID_DEVICE_REQUEST;

// One expected dispatch: node, property id, verb, the channel put into the instance, and the
// instance and value buffer sizes. Then the status, the byte count the reply reports, and the
// reply's first 32-bit word. That word is compared only when written is at least 4.
struct PropertyCase {
    uint32_t node, id, verb, channel, instanceSize, valueSize;
    NTSTATUS status;
    uint32_t written;
    uint32_t firstWord;
};

// Builds the instance bytes that follow the node property header: a zeroed buffer of size bytes
// holding the low bytes of channel. For channel 1, size 8 gives 01 00 00 00 00 00 00 00. Size 3
// keeps only three bytes, so a short instance can still be sent. Size 0 gives the empty instance
// that basic-support and CPU requests use.
std::vector<uint8_t> Instance(uint32_t channel, uint32_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    if (size != 0) {
        std::memcpy(bytes.data(), &channel, std::min<uint32_t>(size, 4));
    }
    return bytes;
}

// Sends one audio node property through the dispatch, against the topology filter's own tables,
// with an output buffer of valueSize bytes.
PropertyReply Ask(uint32_t node, uint32_t id, uint32_t verb, uint32_t channel, uint32_t instanceSize, uint32_t valueSize)
{
    return DispatchProperty(wdm::TopologyFilter(), nullptr,
                            NodePropertyBytes(KSPROPSETID_Audio, id, verb, node, Instance(channel, instanceSize)), valueSize);
}

class TopologyProperty : public testing::TestWithParam<PropertyCase> {};

// Builds a unique test name from the fields. For example, volume on node 0, Get, channel
// 0xFFFFFFFF, instance 4, value 4 becomes VolumeNode0GetChannelFFFFFFFFInstance4Value4. An unknown
// verb such as 0x100 prints as Verb256. Two rows with identical fields in one suite would yield
// the same name, which gtest rejects.
std::string PropertyCaseName(const testing::TestParamInfo<PropertyCase>& info)
{
    const PropertyCase& c = info.param;
    const char* id = c.id == kVol ? "Volume" : c.id == kMute ? "Mute" : c.id == kCpu ? "Cpu" : "Id";
    const std::string verb = c.verb == G ? "Get" : c.verb == S ? "Set" : c.verb == B ? "Support" : "Verb" + std::to_string(c.verb);
    char name[96];
    std::snprintf(name, sizeof name, "%sNode%u%sChannel%XInstance%uValue%u", id, c.node, verb.c_str(), c.channel, c.instanceSize,
                  c.valueSize);
    return name;
}

TEST_P(TopologyProperty, AnswersThroughTheDispatch)
{
    const PropertyCase& c = GetParam();
    const PropertyReply reply = Ask(c.node, c.id, c.verb, c.channel, c.instanceSize, c.valueSize);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.written, c.written);
    // Asserted rather than expected, so the memcpy below never reads past a reply whose vector is
    // shorter than the count it reports.
    ASSERT_EQ(reply.value.size(), c.written);
    if (c.written >= 4) {
        uint32_t word = 0;
        std::memcpy(&word, reply.value.data(), 4);
        EXPECT_EQ(word, c.firstWord);
    }
}

// Volume is answered only on node 0. Get reads channels 0 and 1 but refuses channel 2 and
// 0xFFFFFFFF, while Set accepts 0xFFFFFFFF. An 8-byte instance or value buffer still reads 4
// bytes; a 3-byte instance or value, or an 8-byte Set value, is refused. Basic support answers in
// bands by buffer size: 72 or more writes 72, 40 to 71 writes 40, 4 to 39 writes only the first
// word, and 3 fails with DEV.
INSTANTIATE_TEST_SUITE_P(
    Volume, TopologyProperty,
    testing::Values(PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 1, .instanceSize = 8, .valueSize = 8,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 2, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 0xFFFFFFFF, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 1, .id = kVol, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 0, .instanceSize = 3, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 3,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = S, .channel = 0xFFFFFFFF, .instanceSize = 4, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = S, .channel = 1, .instanceSize = 4, .valueSize = 8,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 8, .id = kVol, .verb = S, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 72,
                                 .status = OK, .written = 72, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 100,
                                 .status = OK, .written = 72, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 71,
                                 .status = OK, .written = 40, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 40,
                                 .status = OK, .written = 40, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 39,
                                 .status = OK, .written = 4, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0x203},
                    PropertyCase{.node = 0, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 3,
                                 .status = DEV, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 1, .id = kVol, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 72,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 0, .id = kVol, .verb = 0x100, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0}),
    PropertyCaseName);

// Mute answers Get on nodes 17 and 9 and Set on node 12. It is refused on nodes 13 and 10, on
// channel 1, and for a 5-byte Set value. Its basic support has two bands, 40 and 4 bytes, and
// unlike volume a 3-byte buffer fails with BAD rather than DEV.
INSTANTIATE_TEST_SUITE_P(
    Mute, TopologyProperty,
    testing::Values(PropertyCase{.node = 17, .id = kMute, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 9, .id = kMute, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 13, .id = kMute, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 9, .id = kMute, .verb = G, .channel = 1, .instanceSize = 4, .valueSize = 4,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 12, .id = kMute, .verb = S, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 12, .id = kMute, .verb = S, .channel = 0, .instanceSize = 4, .valueSize = 5,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 9, .id = kMute, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 40,
                                 .status = OK, .written = 40, .firstWord = 0x203},
                    PropertyCase{.node = 9, .id = kMute, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 39,
                                 .status = OK, .written = 4, .firstWord = 0x203},
                    PropertyCase{.node = 9, .id = kMute, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 3,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 10, .id = kMute, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 40,
                                 .status = BAD, .written = 0, .firstWord = 0},
                    // Volume is not in the capture nodes' table.
                    PropertyCase{.node = 9, .id = kVol, .verb = G, .channel = 0, .instanceSize = 4, .valueSize = 4,
                                 .status = kernel::STATUS_NOT_SUPPORTED, .written = 0, .firstWord = 0}),
    PropertyCaseName);

// CPU resources takes no instance and is answered on nodes 0, 5, 14 and 17 but not 18. A 3-byte
// Get fails with BUFFER_TOO_SMALL, but a 3-byte basic support and any Set fail with DEV. Its
// basic-support first word differs from volume's and mute's.
INSTANTIATE_TEST_SUITE_P(
    CpuResources, TopologyProperty,
    testing::Values(PropertyCase{.node = 0, .id = kCpu, .verb = G, .channel = 0, .instanceSize = 0, .valueSize = 4,
                                 .status = OK, .written = 4, .firstWord = 0},
                    PropertyCase{.node = 17, .id = kCpu, .verb = G, .channel = 0, .instanceSize = 0, .valueSize = 3,
                                 .status = kernel::STATUS_BUFFER_TOO_SMALL, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 5, .id = kCpu, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 40,
                                 .status = OK, .written = 40, .firstWord = 0x201},
                    PropertyCase{.node = 14, .id = kCpu, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 39,
                                 .status = OK, .written = 4, .firstWord = 0x201},
                    PropertyCase{.node = 3, .id = kCpu, .verb = B, .channel = 0, .instanceSize = 0, .valueSize = 3,
                                 .status = DEV, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 3, .id = kCpu, .verb = S, .channel = 0, .instanceSize = 0, .valueSize = 4,
                                 .status = DEV, .written = 0, .firstWord = 0},
                    PropertyCase{.node = 18, .id = kCpu, .verb = G, .channel = 0, .instanceSize = 0, .valueSize = 4,
                                 .status = kernel::STATUS_NOT_SUPPORTED, .written = 0, .firstWord = 0}),
    PropertyCaseName);

// Reads the 72-byte volume reply as the Kernel Streaming layout: a 40-byte KSPROPERTY_DESCRIPTION,
// a 16-byte KSPROPERTY_MEMBERSHEADER, and one 16-byte stepped range. So 40 + 16 + 16 = 72, the
// size the description itself reports at offset 4.
TEST(TopologyProperties, VolumeRangeDecodesFieldByField)
{
    const PropertyReply reply = Ask(0, kVol, B, 0, 0, 72);
    ASSERT_EQ(reply.written, 72u);
    const uint8_t* v = reply.value.data();
    auto u32 = [v](size_t at) {
        uint32_t word;
        std::memcpy(&word, v + at, 4);
        return word;
    };
    EXPECT_EQ(u32(0), 0x203u);
    EXPECT_EQ(u32(4), 72u);
    GUID type;
    std::memcpy(&type, v + 8, sizeof type);
    EXPECT_EQ(type, KSPROPTYPESETID_General);
    // PropTypeSet spans offsets 8 to 31, so its Id sits at 24 after the 16-byte GUID; offset 32 is
    // MembersListCount.
    EXPECT_EQ(u32(24), VT_I4);
    EXPECT_EQ(u32(28), 0u);
    EXPECT_EQ(u32(32), 1u);
    EXPECT_EQ(u32(36), 0u);
    // The members header follows: stepped ranges, 16 bytes of members, one member.
    EXPECT_EQ(u32(40), KSPROPERTY_MEMBER_STEPPEDRANGES);
    EXPECT_EQ(u32(44), 16u);
    EXPECT_EQ(u32(48), 1u);
    EXPECT_EQ(u32(52), 0u);
    // The stepping record: delta, a reserved word, then the signed minimum and maximum bounds.
    EXPECT_EQ(u32(56), 0x20000u);
    EXPECT_EQ(u32(60), 0u);
    EXPECT_EQ(u32(64), 0xFFC20000u);
    EXPECT_EQ(u32(68), 0u);
}

// Mute's 40-byte reply is the description alone, with no members list after it.
TEST(TopologyProperties, MuteDescriptionIsBoolean)
{
    const PropertyReply reply = Ask(9, kMute, B, 0, 0, 40);
    ASSERT_EQ(reply.written, 40u);
    KSPROPERTY_DESCRIPTION d;
    std::memcpy(&d, reply.value.data(), sizeof d);
    EXPECT_EQ(d.DescriptionSize, 40u);
    EXPECT_EQ(d.PropTypeSet.Id, VT_BOOL);
    EXPECT_EQ(d.MembersListCount, 0u);
}

// Through the dispatch, a filter-level volume Get finds no handler. Called directly with
// PCFILTER_NODE, each node handler refuses: volume and mute with BAD, CPU resources with DEV.
TEST(TopologyProperties, FilterRequestsReachOnlyTheFiltersOwnAutomation)
{
    EXPECT_EQ(Ask(PCFILTER_NODE, kVol, G, 0, 4, 4).status, kernel::STATUS_NOT_SUPPORTED);
    uint32_t channel = 0, value = 7;
    const PCPROPERTY_ITEM item = {&KSPROPSETID_Audio, kVol, G, nullptr};
    PCPROPERTY_REQUEST request{nullptr, nullptr, PCFILTER_NODE, &item, G, 4, &channel, 4, &value};
    EXPECT_EQ(wdm::TopologyVolumeHandler(&request), BAD);
    EXPECT_EQ(wdm::TopologyMuteHandler(&request), BAD);
    EXPECT_EQ(wdm::TopologyCpuResourcesHandler(&request), DEV);
    // The value buffer still holds 7, so no handler wrote into it while refusing.
    EXPECT_EQ(value, 7u);
}

// Dropping one byte from a request with an empty instance leaves it shorter than the node property
// header itself. The dispatch refuses it with BUFFER_TOO_SMALL and writes nothing.
TEST(TopologyProperties, ARequestShorterThanItsHeaderIsRefusedFirst)
{
    std::vector<uint8_t> bytes = NodePropertyBytes(KSPROPSETID_Audio, kVol, G, 0, {});
    bytes.pop_back();
    const PropertyReply reply = DispatchProperty(wdm::TopologyFilter(), nullptr, bytes, 4);
    EXPECT_EQ(reply.status, kernel::STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(reply.written, 0u);
}

} // namespace
