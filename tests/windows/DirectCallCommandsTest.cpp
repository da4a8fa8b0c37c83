// The direct-call client's commands into sentinel-filled buffers: each
// writes exactly its fields; opening claims the device channels of the
// client's, and refused or failed opens leave channels closed.
#include "busdriver/windows/DirectCallInterface.h"
#include "tests/windows/support/WinMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace protocol;
using wintest::kTagWdm;

// Every buffer starts filled with the sentinel, so any byte a command writes shows up as a
// difference.
constexpr uint8_t kSentinel = 0xEE;

class DirectCallInterfaceCommands : public testing::Test {
protected:
    // The channel halves are allocated before the object is created. The baseline is taken after
    // both, so tests compare only what commands themselves allocate.
    DirectCallInterfaceCommands()
    {
        d.AllocateChannelHalves();
        mObject = windows::DirectCallInterface::Create(m.mKernel, d);
        mBaseline = m.Held(kTagWdm);
    }
    // Teardown runs in reverse: client state first, then the object, then the halves the object
    // was created over.
    ~DirectCallInterfaceCommands() override
    {
        mObject->ReleaseClientState();
        mObject->Release();
        d.FreeChannelHalves();
    }

    // Every command run through here must return 0, and the filled buffer is handed back for
    // comparison.
    std::vector<uint8_t> Run(uint32_t code, uint32_t argument, size_t bytes)
    {
        std::vector<uint8_t> buffer(bytes, kSentinel);
        EXPECT_EQ(mObject->ExecuteCommand(code, argument, buffer.data()), 0u);
        return buffer;
    }
    // memcpy reads the 8-byte entry at any offset without needing alignment. at + 8 must not
    // exceed the buffer size.
    uint64_t Entry(const std::vector<uint8_t>& buffer, uint32_t at)
    {
        uint64_t value;
        std::memcpy(&value, &buffer[at], sizeof value);
        return value;
    }
    // Each client channel gets a 4-byte enable word, 1 when listed and 0 otherwise. For example,
    // outputs {0, 3} set the words at kOpenOutputEnablesAt + 0 and + 12. Every other byte,
    // including the ring-entry slots, keeps the sentinel, and the rate flag is always 48000.
    std::vector<uint8_t> OpenRequest(std::vector<uint32_t> outputs, std::vector<uint32_t> inputs, uint32_t wrap)
    {
        std::vector<uint8_t> buffer(kOpenAudioBytes, kSentinel);
        for (uint32_t i = 0; i < kClientOutputs; ++i) {
            const uint32_t on = std::find(outputs.begin(), outputs.end(), i) != outputs.end() ? 1 : 0;
            std::memcpy(&buffer[kOpenOutputEnablesAt + 4 * i], &on, 4);
        }
        for (uint32_t j = 0; j < kClientInputs; ++j) {
            const uint32_t on = std::find(inputs.begin(), inputs.end(), j) != inputs.end() ? 1 : 0;
            std::memcpy(&buffer[kOpenInputEnablesAt + 4 * j], &on, 4);
        }
        std::memcpy(&buffer[kOpenWrapAt], &wrap, 4);
        const uint32_t flags = kRateFlag48000;
        std::memcpy(&buffer[kOpenFlagsAt], &flags, 4);
        return buffer;
    }
    // Output use counts sit kDeviceChannels above the device channel number, while input counts
    // use the channel number directly.
    uint32_t OutputUses(uint32_t channel) { return d.UseCount(windows::AudioClientInterface::kDeviceChannels + channel); }
    uint32_t InputUses(uint32_t channel) { return d.UseCount(channel); }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    windows::DirectCallInterface* mObject = nullptr;
    uint64_t mBaseline = 0; // the halves and the object
};

// The expected image: the sentinel (or zero where the command zeroes
// first) with the fields written over it.
struct Field {
    uint32_t at;
    std::vector<uint8_t> bytes;
};
Field U32At(uint32_t at, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return {at, bytes};
}
Field NameAt(uint32_t at, const std::string& name)
{
    // The name is zero-padded to kNameBytes. It must not be longer than kNameBytes, and a name
    // that fills the field exactly has no terminator.
    std::vector<uint8_t> bytes(kNameBytes, 0);
    std::memcpy(bytes.data(), name.data(), name.size());
    return {at, bytes};
}

struct InfoCase {
    const char* name;
    uint32_t code;
    uint32_t argument;
    size_t bytes;
    bool zeroedFirst;
    std::vector<Field> fields;
};

// The 4 outputs report kind 0x10 for the first two and 0x14 for the last two. The 10 inputs report
// 0x10 for the first eight and 0x14 for the last two, matching the Analog and SPDIF names below.
std::vector<Field> DeviceInfoFields(const char* name)
{
    std::vector<Field> fields = {NameAt(kDeviceNameAt, name), U32At(kInfoOutputCountAt, 4), U32At(kInfoInputCountAt, 10),
                                 U32At(kInfoConstant30At, 30), U32At(kInfoConstant1024At, 1024), U32At(kInfoConstant1At, 1)};
    for (uint32_t i = 0; i < 4; ++i) {
        fields.push_back(U32At(kInfoOutputKindsAt + 4 * i, i < 2 ? 0x10 : 0x14));
    }
    for (uint32_t j = 0; j < 10; ++j) {
        fields.push_back(U32At(kInfoInputKindsAt + 4 * j, j < 8 ? 0x10 : 0x14));
    }
    return fields;
}

std::vector<Field> ChannelNameFields()
{
    // Names are laid out at 64-byte strides: input names from kInputNamesAt, output names from
    // kOutputNamesAt.
    std::vector<Field> fields;
    const char* inputs[] = {"Analog 1", "Analog 2", "Analog 3", "Analog 4", "Analog 5",
                            "Analog 6", "Analog 7", "Analog 8", "SPDIF 1", "SPDIF 2"};
    const char* outputs[] = {"Analog 1", "Analog 2", "SPDIF 1", "SPDIF 2"};
    for (uint32_t j = 0; j < 10; ++j) {
        fields.push_back(NameAt(kInputNamesAt + 64 * j, inputs[j]));
    }
    for (uint32_t i = 0; i < 4; ++i) {
        fields.push_back(NameAt(kOutputNamesAt + 64 * i, outputs[i]));
    }
    return fields;
}

TEST_F(DirectCallInterfaceCommands, EachInformationCodeWritesExactlyItsFields)
{
    // frames is read from the device beforehand, so the expectation follows whatever frame count
    // it uses.
    const uint32_t frames = d.GetBufferFrames();
    // zeroedFirst marks commands that clear the whole buffer before writing. Argument 1 selects
    // the second device, named "Vexa [2]". DCI_NOTHING and codes 0x1007, 0x0FFF and 0x1018 must
    // leave all 64 bytes as sentinel.
    const InfoCase cases[] = {
        {.name = "version", .code = DCI_GET_VERSION, .argument = 0, .bytes = 20, .zeroedFirst = false,
         .fields = {U32At(0, 2), U32At(4, 0), U32At(16, 0x20001)}},
        {.name = "device info", .code = DCI_GET_DEVICE_INFO, .argument = 0, .bytes = 868, .zeroedFirst = true,
         .fields = DeviceInfoFields("Vexa")},
        {.name = "second device info", .code = DCI_GET_DEVICE_INFO, .argument = 1, .bytes = 868, .zeroedFirst = true,
         .fields = DeviceInfoFields("Vexa [2]")},
        {.name = "buffer frames", .code = DCI_GET_BUFFER_FRAMES, .argument = 0, .bytes = 8, .zeroedFirst = false,
         .fields = {U32At(4, frames)}},
        {.name = "MIDI ports", .code = DCI_GET_MIDI_PORTS, .argument = 0, .bytes = 144, .zeroedFirst = true,
         .fields = {U32At(0, 2), U32At(4, 2), NameAt(16, "Vexa In"), NameAt(80, "Vexa Out")}},
        {.name = "channel names", .code = DCI_GET_CHANNEL_NAMES, .argument = 0, .bytes = 0x1100, .zeroedFirst = false,
         .fields = ChannelNameFields()},
        {.name = "no effect", .code = DCI_NOTHING, .argument = 0, .bytes = 64, .zeroedFirst = false,
         .fields = {}},
        {.name = "unlisted in the range", .code = 0x1007, .argument = 0, .bytes = 64, .zeroedFirst = false,
         .fields = {}},
        {.name = "below the range", .code = 0x0FFF, .argument = 0, .bytes = 64, .zeroedFirst = false,
         .fields = {}},
        {.name = "above the range", .code = 0x1018, .argument = 0, .bytes = 64, .zeroedFirst = false,
         .fields = {}},
    };
    for (const InfoCase& c : cases) {
        // The expected image is the base fill with each field's bytes copied over it at its
        // offset.
        std::vector<uint8_t> expected(c.bytes, c.zeroedFirst ? 0 : kSentinel);
        for (const Field& field : c.fields) {
            std::memcpy(&expected[field.at], field.bytes.data(), field.bytes.size());
        }
        EXPECT_EQ(Run(c.code, c.argument, c.bytes), expected) << c.name;
    }
    EXPECT_EQ(m.Held(kTagWdm), mBaseline); // nothing opened
}

TEST_F(DirectCallInterfaceCommands, NullBuffersChangeNothing)
{
    // Every code in the range must return 0 with a null buffer and allocate nothing.
    for (uint32_t code = kFirstDirectCallCommand; code <= kLastDirectCallCommand; ++code) {
        if (code == DCI_START || code == DCI_STOP) {
            continue; // these take a missing buffer as audio alone
        }
        EXPECT_EQ(mObject->ExecuteCommand(code, 0, nullptr), 0u);
    }
    EXPECT_EQ(m.Held(kTagWdm), mBaseline);
    EXPECT_FALSE(d.DirectAudioRunning());
    EXPECT_FALSE(d.DirectMidiStarted());
}

TEST_F(DirectCallInterfaceCommands, OpeningWritesTheRingsOfTheAskedChannelsAndClaimsTheirDeviceChannels)
{
    // Ring entries are 8 bytes apart. Outputs 0 and 3 land at 0x100 and 0x118, and inputs 8 and 9
    // at 0x440 and 0x448, from a base of 0x400.
    std::vector<uint8_t> request = OpenRequest({0, 3}, {8, 9}, 32768);
    const std::vector<uint8_t> sent = request;
    mObject->ExecuteCommand(DCI_OPEN_AUDIO, 0, request.data());
    for (uint32_t at : {0x100u, 0x118u, 0x440u, 0x448u}) {
        EXPECT_NE(Entry(request, at), 0u) << at;
    }
    // Nothing but the four entries changed.
    for (uint32_t at : {0x100u, 0x118u, 0x440u, 0x448u}) {
        std::memcpy(&request[at], &sent[at], 8);
    }
    EXPECT_EQ(request, sent);
    // Client output 0 claims device output 0 and client output 3 claims device output 17. Inputs 8
    // and 9 claim device inputs 16 and 17. The neighbours 1, 16, 8 and 0 stay unclaimed.
    EXPECT_EQ(OutputUses(0), 1u);
    EXPECT_EQ(OutputUses(17), 1u);
    EXPECT_EQ(InputUses(16), 1u);
    EXPECT_EQ(InputUses(17), 1u);
    EXPECT_EQ(OutputUses(1) + OutputUses(16) + InputUses(8) + InputUses(0), 0u);
    EXPECT_EQ(d.RingWrap(), 32768u);
    EXPECT_TRUE(d.TakeDirectChannelsChanged());
    // Held grows by 4 over the baseline while the four rings are open, and falls back to it after
    // the close.
    EXPECT_EQ(m.Held(kTagWdm), mBaseline + 4);

    // Started, the masks carry the device channels; closing waits for a stop.
    uint32_t audio = kStartAudio;
    mObject->ExecuteCommand(DCI_START, 0, &audio);
    EXPECT_EQ(d.DirectOutputMask(), (uint64_t(1) << 0) | (uint64_t(1) << 17));
    EXPECT_EQ(d.DirectInputMask(), (uint64_t(1) << 16) | (uint64_t(1) << 17));
    // Closing while audio is started changes nothing. Only after the stop does the second close
    // free the rings and release the claims.
    mObject->ExecuteCommand(DCI_CLOSE_AUDIO, 0, nullptr);
    EXPECT_EQ(m.Held(kTagWdm), mBaseline + 4);
    mObject->ExecuteCommand(DCI_STOP, 0, &audio);
    EXPECT_EQ(d.DirectOutputMask() | d.DirectInputMask(), 0u);
    // The changed flag is cleared here so the final check sees only the close.
    d.TakeDirectChannelsChanged();
    mObject->ExecuteCommand(DCI_CLOSE_AUDIO, 0, nullptr);
    EXPECT_EQ(m.Held(kTagWdm), mBaseline);
    EXPECT_EQ(OutputUses(0) + OutputUses(17) + InputUses(16) + InputUses(17), 0u);
    EXPECT_TRUE(d.TakeDirectChannelsChanged());
}

TEST_F(DirectCallInterfaceCommands, ARingThatCannotBeHadLeavesItsChannelClosed)
{
    std::vector<uint8_t> request = OpenRequest({0, 1}, {}, 32768);
    // The second allocation fails. With outputs 0 and 1 asked, output 0 gets its ring, and output
    // 1's entry is written as 0 with no claim. Starting therefore sets only mask bit 0.
    m.mKernel.GetPool().FailNthAllocation(2);
    mObject->ExecuteCommand(DCI_OPEN_AUDIO, 0, request.data());
    m.mKernel.GetPool().ClearFailures();
    EXPECT_NE(Entry(request, 0x100), 0u);
    EXPECT_EQ(Entry(request, 0x108), 0u);
    EXPECT_EQ(OutputUses(0), 1u);
    EXPECT_EQ(OutputUses(1), 0u);
    uint32_t audio = kStartAudio;
    mObject->ExecuteCommand(DCI_START, 0, &audio);
    EXPECT_EQ(d.DirectOutputMask(), 1u);
}

TEST(DirectCallCommands, AChannelWithoutItsHalvesStaysClosed)
{
    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    m.mKernel.GetPool().FailNthAllocation(1); // input 0's half A
    d.AllocateChannelHalves();
    m.mKernel.GetPool().ClearFailures();
    windows::DirectCallInterface* object = windows::DirectCallInterface::Create(m.mKernel, d);
    std::vector<uint8_t> request(kOpenAudioBytes, 0);
    request[kOpenInputEnablesAt] = 1;     // input 0: no half A
    request[kOpenInputEnablesAt + 4] = 1; // input 1
    const uint32_t wrap = 32768;
    std::memcpy(&request[kOpenWrapAt], &wrap, 4);
    // The input ring entries are filled with the sentinel, so a zero entry afterwards shows the
    // command wrote it.
    std::memset(&request[kOpenInputRingsAt], kSentinel, 16);
    object->ExecuteCommand(DCI_OPEN_AUDIO, 0, request.data());
    uint64_t entries[2];
    std::memcpy(entries, &request[kOpenInputRingsAt], sizeof entries);
    EXPECT_EQ(entries[0], 0u);
    EXPECT_NE(entries[1], 0u);
    // Input 0 is left unclaimed, while input 1 is claimed once.
    EXPECT_EQ(d.UseCount(0), 0u);
    EXPECT_EQ(d.UseCount(1), 1u);
    object->ReleaseClientState();
    object->Release();
    d.FreeChannelHalves();
}

TEST_F(DirectCallInterfaceCommands, RefusedOpensWriteNullEntriesAndChangeNothingElse)
{
    std::vector<uint8_t> first = OpenRequest({1}, {}, 32768);
    mObject->ExecuteCommand(DCI_OPEN_AUDIO, 0, first.data());
    const uint64_t ring = Entry(first, 0x108);
    ASSERT_NE(ring, 0u);
    d.TakeDirectChannelsChanged();
    // held includes the ring still open for output 1.
    const uint64_t held = m.Held(kTagWdm);

    struct Refused {
        const char* why;
        uint32_t wrap;
        bool afterClose;
    };
    // The first case is refused because the rings are already open. The others run after the close
    // and are refused for a wrap of 0, a wrap that is not a power of two, and a wrap of 65536,
    // which is above a ring.
    const Refused cases[] = {
        {"rings already open", 32768, false},
        {"a wrap of 0", 0, true},
        {"a wrap not a power of two", 3000, true},
        {"a wrap above a ring", 65536, true},
    };
    for (const Refused& c : cases) {
        if (c.afterClose && Entry(first, 0x108) != 0) {
            mObject->ExecuteCommand(DCI_CLOSE_AUDIO, 0, nullptr);
            first[0x108] = 0;
            d.TakeDirectChannelsChanged();
        }
        const uint64_t before = m.Held(kTagWdm);
        // The asked channels are outputs 0 and 2 and input 3, with entries at 0x100, 0x110 and
        // 0x418. Each must be written null, while the unasked 0x108 keeps the sentinel.
        std::vector<uint8_t> request = OpenRequest({0, 2}, {3}, c.wrap);
        mObject->ExecuteCommand(DCI_OPEN_AUDIO, 0, request.data());
        EXPECT_EQ(Entry(request, 0x100), 0u) << c.why;
        EXPECT_EQ(Entry(request, 0x110), 0u) << c.why;
        EXPECT_EQ(Entry(request, 0x418), 0u) << c.why;
        EXPECT_EQ(Entry(request, 0x108), 0xEEEEEEEEEEEEEEEEull) << c.why << ": a channel not asked for";
        EXPECT_EQ(m.Held(kTagWdm), before) << c.why;
        EXPECT_EQ(OutputUses(0) + OutputUses(16) + InputUses(3), 0u) << c.why;
        EXPECT_FALSE(d.TakeDirectChannelsChanged()) << c.why;
        // The wrap stays at the 32768 set by the first open.
        EXPECT_EQ(d.RingWrap(), 32768u) << c.why;
    }
    // Held ends below the snapshot because the close freed the first open's ring.
    EXPECT_LT(m.Held(kTagWdm), held);
}

} // namespace
