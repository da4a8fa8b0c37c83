/*
 * Drives a device through a direct-call interface object found by interface class. Attach joins
 * four registry values into an entry address and a device address, calls the entry to obtain the
 * object, takes its own reference, registers this client in a device-keyed table and reads the
 * device facts. Open fills request blocks for audio rings and MIDI and keeps the ring pointers and
 * send entry they return; Start and Stop forward flags, and Release undoes it all. Three static
 * callbacks run on the device's side: OnEvent finds the client through the table, OnPeriod moves
 * one period of samples through the rings, and OnMidi queues packets.
 */
#include "rig/directcall/DirectCallClient.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Status.h"
#include "sim/StreamPacketFormat.h"

#include <bit>
#include <cstring>
#include <optional>

namespace directcall {

namespace {

using namespace protocol;

// The event callback is told the device, not the client: clients by device.
std::mutex gClientsLock;
// Filled by Attach and emptied by Release, always under gClientsLock; an event for a device with
// no entry here is ignored.
std::map<void*, DirectCallClient*> gClients;

// The buffer holds exactly the partial-information header plus four bytes. A failed query, a type
// other than REG_DWORD or a length other than four all give nullopt, which makes Attach fail.
std::optional<uint32_t> ReadDword(kernel::Kernel& kernel, kernel::HANDLE key, const char16_t* name)
{
    uint8_t reply[kernel::kKeyValuePartialHeader + sizeof(uint32_t)] = {};
    uint32_t length = 0;
    if (!kernel::NT_SUCCESS(kernel::ZwQueryValueKey(kernel, key, name, kernel::KeyValuePartialInformation, reply, sizeof reply, &length))) {
        return std::nullopt;
    }
    const auto* info = reinterpret_cast<const kernel::KEY_VALUE_PARTIAL_INFORMATION*>(reply);
    if (info->Type != kernel::REG_DWORD || info->DataLength != sizeof(uint32_t)) {
        return std::nullopt;
    }
    uint32_t value;
    std::memcpy(&value, info->Data, sizeof value);
    return value;
}

// Copies rather than casts, so the word at any byte offset can be read regardless of alignment.
uint32_t U32(const uint8_t* buffer, uint32_t at)
{
    uint32_t value;
    std::memcpy(&value, buffer + at, sizeof value);
    return value;
}

// A name field of at most kNameBytes bytes: it ends at the first zero, or takes all kNameBytes
// when there is none.
std::string Text(const uint8_t* buffer, uint32_t at)
{
    const char* text = reinterpret_cast<const char*>(buffer + at);
    return std::string(text, strnlen(text, kNameBytes));
}

// Ring capacity in 32-bit samples; Period wraps its word indices with it.
constexpr uint32_t kRingWords = kRingBytes / 4;

} // namespace

// A sample carrying another channel's mark is skipped entirely. The out-of-sequence sample still
// becomes the new last, so one dropped sample costs one break rather than a run of them.
void SignalCheck::Take(uint32_t channel, uint32_t sample)
{
    if (sim::PatternChannel(sample) != channel) {
        return;
    }
    if (mSeen && sample != sim::NextPatternSample(mLast)) {
        ++mBreaks;
    }
    mSeen = true;
    mLast = sample;
    ++mSamples;
}

DirectCallClient::DirectCallClient(kernel::Kernel& kernel) : mKernel(kernel) {}

DirectCallClient::~DirectCallClient() { Release(); }

bool DirectCallClient::Attach(kernel::DeviceObject* physical)
{
    const auto interfaceClass = std::bit_cast<kernel::GUID>(GUID_DirectCallInterface);
    std::vector<std::u16string> links;
    kernel::IoGetDeviceInterfaces(mKernel, &interfaceClass, physical, 0, &links);
    if (links.empty()) {
        return false;
    }
    mLink = links.front();
    kernel::HANDLE key = 0;
    if (!kernel::NT_SUCCESS(kernel::IoOpenDeviceInterfaceRegistryKey(mKernel, mLink, kernel::KEY_READ, &key))) {
        return false;
    }
    // The key is closed before the values are checked, so no return path leaves it open.
    const auto entryLow = ReadDword(mKernel, key, kValueEntryLow);
    const auto entryHigh = ReadDword(mKernel, key, kValueEntryHigh);
    const auto deviceLow = ReadDword(mKernel, key, kValueDeviceLow);
    const auto deviceHigh = ReadDword(mKernel, key, kValueDeviceHigh);
    kernel::ZwClose(mKernel, key);
    if (!entryLow || !entryHigh || !deviceLow || !deviceHigh) {
        return false;
    }
    // High word shifted up 32 plus low word, e.g. high 0x1 and low 0x2000 give 0x100002000; a zero
    // in either address is refused before anything is called.
    mEntryAddress = uint64_t(*entryHigh) << 32 | *entryLow;
    mDeviceAddress = uint64_t(*deviceHigh) << 32 | *deviceLow;
    if (mEntryAddress == 0 || mDeviceAddress == 0) {
        return false;
    }
    DirectCallInfo info{};
    auto* device = reinterpret_cast<void*>(mDeviceAddress);
    reinterpret_cast<GetDirectCallInterfaceEntry>(mEntryAddress)(device, &info);
    auto* lent = reinterpret_cast<IDirectCallInterface*>(info.mInterface);
    if (lent == nullptr) {
        return false;
    }
    // Its own reference, so that the object outlives a removal it misses.
    void* object = nullptr;
    if (!kernel::NT_SUCCESS(lent->QueryInterface(IID_DirectCallInterface, &object))) {
        return false;
    }
    mObject = static_cast<IDirectCallInterface*>(object);
    {
        std::lock_guard guard(gClientsLock);
        // Registered before SetCallbacks, so that an event raised once callbacks are set can
        // already find this client.
        gClients[device] = this;
    }
    mObject->SetCallbacks(&DirectCallClient::OnEvent, &DirectCallClient::OnPeriod, this);
    ReadFacts();
    return true;
}

// With no object this returns 0 and leaves the buffer untouched.
uint32_t DirectCallClient::Command(uint32_t code, uint32_t argument, void* buffer)
{
    return mObject != nullptr ? mObject->ExecuteCommand(code, argument, buffer) : 0;
}

// Each query fills a zeroed buffer, so a command that writes nothing leaves zeros and empty names.
// Names are read up to the reported counts, capped at kClientInputs and kClientOutputs.
void DirectCallClient::ReadFacts()
{
    uint8_t version[kVersionBytes] = {};
    Command(DCI_GET_VERSION, 0, version);
    mFacts.mVersion = U32(version, kVersionWordAt);
    uint8_t info[kDeviceInfoBytes] = {};
    Command(DCI_GET_DEVICE_INFO, 0, info);
    mFacts.mName = Text(info, kDeviceNameAt);
    mFacts.mOutputs = U32(info, kInfoOutputCountAt);
    mFacts.mInputs = U32(info, kInfoInputCountAt);
    uint8_t frames[kBufferFramesBytes] = {};
    Command(DCI_GET_BUFFER_FRAMES, 0, frames);
    mFacts.mBufferFrames = U32(frames, kBufferFramesAt);
    uint8_t ports[kMidiPortsBytes] = {};
    Command(DCI_GET_MIDI_PORTS, 0, ports);
    mFacts.mMidiIn = Text(ports, kMidiInPortNameAt);
    mFacts.mMidiOut = Text(ports, kMidiOutPortNameAt);
    std::vector<uint8_t> names(kChannelNamesBytes, 0);
    Command(DCI_GET_CHANNEL_NAMES, 0, names.data());
    mFacts.mInputNames.clear();
    mFacts.mOutputNames.clear();
    for (uint32_t j = 0; j < mFacts.mInputs && j < kClientInputs; ++j) {
        mFacts.mInputNames.push_back(Text(names.data(), kInputNamesAt + kNameBytes * j));
    }
    for (uint32_t i = 0; i < mFacts.mOutputs && i < kClientOutputs; ++i) {
        mFacts.mOutputNames.push_back(Text(names.data(), kOutputNamesAt + kNameBytes * i));
    }
}

// Plan channel numbers must be below kClientOutputs and kClientInputs, since they index the ring
// arrays. Each enable is one byte in a 4-byte slot, e.g. output 2 sets byte kOpenOutputEnablesAt +
// 8. The reply reuses the request buffer with an 8-byte ring address per channel; any zero address
// makes Open return false.
bool DirectCallClient::Open(const ClientPlan& plan)
{
    mPlan = plan;
    std::vector<uint8_t> request(kOpenAudioBytes, 0);
    for (uint32_t output : plan.mOutputs) {
        request[kOpenOutputEnablesAt + 4 * output] = 1;
    }
    for (uint32_t input : plan.mInputs) {
        request[kOpenInputEnablesAt + 4 * input] = 1;
    }
    std::memcpy(&request[kOpenWrapAt], &plan.mWrap, 4);
    std::memcpy(&request[kOpenFlagsAt], &plan.mRateFlags, 4);
    Command(DCI_OPEN_AUDIO, 0, request.data());
    bool all = true;
    for (uint32_t output : plan.mOutputs) {
        uint64_t ring;
        std::memcpy(&ring, &request[kOpenOutputRingsAt + 8 * output], 8);
        mOutputRings[output] = reinterpret_cast<uint32_t*>(ring);
        all = all && ring != 0;
    }
    for (uint32_t input : plan.mInputs) {
        uint64_t ring;
        std::memcpy(&ring, &request[kOpenInputRingsAt + 8 * input], 8);
        mInputRings[input] = reinterpret_cast<uint32_t*>(ring);
        all = all && ring != 0;
    }

    // Each bit of a cable mask becomes one enable, e.g. 0x3 enables cables 0 and 1. OnMidi and
    // this go in as callback and context; the reply carries the send entry and its context.
    uint8_t midi[kOpenMidiBytes] = {};
    for (uint32_t cable = 0; cable < kMidiCables; ++cable) {
        midi[kMidiInEnablesAt + 4 * cable] = (plan.mMidiInCables >> cable) & 1;
        midi[kMidiOutEnablesAt + 4 * cable] = (plan.mMidiOutCables >> cable) & 1;
    }
    const uint64_t callback = reinterpret_cast<uint64_t>(&DirectCallClient::OnMidi);
    const uint64_t context = reinterpret_cast<uint64_t>(this);
    std::memcpy(midi + kMidiCallbackAt, &callback, 8);
    std::memcpy(midi + kMidiCallbackContextAt, &context, 8);
    Command(DCI_OPEN_MIDI, 0, midi);
    uint64_t send;
    uint64_t sendContext;
    std::memcpy(&send, midi + kSendMidiEntryAt, 8);
    std::memcpy(&sendContext, midi + kSendMidiContextAt, 8);
    mSend = reinterpret_cast<SendMIDIPacketsEntry>(send);
    mSendContext = reinterpret_cast<void*>(sendContext);
    return all && mSend != nullptr;
}

// The period length is read afresh because Period uses mFrames, and the ring offset restarts at 0;
// mRunning follows only the audio flag.
void DirectCallClient::Start(uint32_t flags)
{
    uint8_t frames[kBufferFramesBytes] = {};
    Command(DCI_GET_BUFFER_FRAMES, 0, frames);
    mFrames = U32(frames, kBufferFramesAt);
    mOffset = 0;
    mRunning = (flags & kStartAudio) != 0;
    Command(DCI_START, 0, &flags);
}

void DirectCallClient::Stop(uint32_t flags)
{
    Command(DCI_STOP, 0, &flags);
    if ((flags & kStartAudio) != 0) {
        mRunning = false;
    }
}

void DirectCallClient::Close()
{
    Command(DCI_CLOSE_AUDIO, 0, nullptr);
    for (uint32_t*& ring : mOutputRings) {
        ring = nullptr;
    }
    for (uint32_t*& ring : mInputRings) {
        ring = nullptr;
    }
}

// Each packet's first byte becomes the record header and the other three its data; nothing is sent
// when there is no send entry or no packet.
uint32_t DirectCallClient::SendMidi(const std::vector<std::array<uint8_t, 4>>& packets)
{
    if (mSend == nullptr || packets.empty()) {
        return 0;
    }
    std::vector<DirectMidiPacket> records(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        records[i] = {packets[i][0], {packets[i][1], packets[i][2], packets[i][3]}, {}};
    }
    return mSend(uint32_t(records.size()), reinterpret_cast<const uint8_t*>(records.data()), mSendContext);
}

// Callbacks are cleared and the table entry removed before the reference is dropped; a second call
// returns at once because mObject is then null.
void DirectCallClient::Release()
{
    if (mObject == nullptr) {
        return;
    }
    // After the device went the object answers nothing: these do no harm.
    Stop();
    Close();
    mObject->SetCallbacks(nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(gClientsLock);
        gClients.erase(reinterpret_cast<void*>(mDeviceAddress));
    }
    mObject->Release();
    mObject = nullptr;
}

// The user hook runs outside any lock, then the event is queued under mLock. On
// kEventStopUsingDevice the client stops and closes itself unless mStopWhenTold was cleared.
uint32_t DirectCallClient::OnEvent(uint32_t code, uint32_t, void* info, void* device)
{
    DirectCallClient* client = nullptr;
    {
        std::lock_guard guard(gClientsLock);
        auto found = gClients.find(device);
        client = found != gClients.end() ? found->second : nullptr;
    }
    if (client == nullptr) {
        return 0;
    }
    // Both records begin with a 0; a size change's has nothing after it.
    const ClientEvent event{code, *static_cast<const uint32_t*>(info)};
    if (client->mOnEvent) {
        client->mOnEvent(event);
    }
    {
        std::lock_guard guard(client->mLock);
        client->mEvents.push_back(event);
    }
    if (code == kEventStopUsingDevice && client->mStopWhenTold) {
        client->Stop();
        client->Close();
    }
    return 0;
}

uint32_t DirectCallClient::OnPeriod(uint32_t position, void* context)
{
    return static_cast<DirectCallClient*>(context)->Period(position);
}

// Inputs and outputs share the start word mOffset / 4. Output samples come from mSignal or the
// default pattern at absolute frame mFrame + f. The returned byte offset wraps at the plan's wrap,
// e.g. 256 frames with wrap 4096 gives 1024, 2048, 3072, then 0.
uint32_t DirectCallClient::Period(uint32_t)
{
    const uint32_t frames = mFrames;
    const uint32_t first = mOffset / 4;
    for (uint32_t input : mPlan.mInputs) {
        const uint32_t* ring = mInputRings[input];
        if (ring == nullptr) {
            continue;
        }
        const uint32_t channel = DeviceInputOf(input);
        SignalCheck& check = mInputChecks[channel];
        for (uint32_t f = 0; f < frames; ++f) {
            check.Take(channel, ring[(first + f) % kRingWords]);
        }
    }
    for (uint32_t output : mPlan.mOutputs) {
        uint32_t* ring = mOutputRings[output];
        if (ring == nullptr) {
            continue;
        }
        for (uint32_t f = 0; f < frames; ++f) {
            ring[(first + f) % kRingWords] = mPlan.mSignal ? mPlan.mSignal(output, mFrame + f)
                                                           : sim::PatternSample(kClientSignal | DeviceOutputOf(output), mFrame + f);
        }
    }
    mFrame += frames;
    // Atomic so Periods and FramesWritten can be read from another thread while periods run.
    mPeriods.fetch_add(1);
    mFramesWritten.fetch_add(frames);
    mOffset = (mOffset + frames * 4) % mPlan.mWrap;
    return mOffset;
}

// The four bytes are copied first; the hook sees them before the lock is taken and the queue keeps
// its own copy.
uint32_t DirectCallClient::OnMidi(uint32_t, const uint8_t* packet, void* context)
{
    auto* client = static_cast<DirectCallClient*>(context);
    const std::array<uint8_t, 4> received{packet[0], packet[1], packet[2], packet[3]};
    if (client->mOnMidi) {
        client->mOnMidi(received);
    }
    std::lock_guard guard(client->mLock);
    client->mMidiIn.push_back(received);
    return 0;
}

// Returns a copy taken under mLock, so callers never touch the vector that OnMidi appends to.
std::vector<std::array<uint8_t, 4>> DirectCallClient::MidiIn() const
{
    std::lock_guard guard(mLock);
    return mMidiIn;
}

std::vector<ClientEvent> DirectCallClient::Events() const
{
    std::lock_guard guard(mLock);
    return mEvents;
}

// Open sets these rings and Close sets them all back to null.
uint32_t DirectCallClient::OutputRingCount() const
{
    uint32_t count = 0;
    for (const uint32_t* ring : mOutputRings) {
        count += ring != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace directcall
