#pragma once
// The direct-call interface as an outside kernel client sees it: the
// interface class whose key carries the entry and the device, the entry's
// record, the interface object's operations, the commands with their buffer
// layouts, the callbacks and the MIDI packet. The client includes this and
// nothing else of the package.

#include "protocol/InterfaceGuid.h"

#include <cstddef>
#include <cstdint>

namespace protocol {

// {1A1DD540-0BD5-11D5-9A47-00E029095C67}: the device interface class.
inline constexpr InterfaceGuid GUID_DirectCallInterface = {
    0x1A1DD540, 0x0BD5, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};
// {00B253E1-099D-11D5-9A47-00E029095C67}: the interface object.
inline constexpr InterfaceGuid IID_DirectCallInterface = {
    0x00B253E1, 0x099D, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr InterfaceGuid IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// REG_DWORD values in the interface's key: the low and high halves of the
// entry's address and of the device's.
inline constexpr const char16_t* kValueEntryLow = u"GetInterfaceCallback";
inline constexpr const char16_t* kValueEntryHigh = u"GetInterfaceCallback64";
inline constexpr const char16_t* kValueDeviceLow = u"DeviceExtension";
inline constexpr const char16_t* kValueDeviceHigh = u"DeviceExtension64";

class IDirectCallInterface;

// What the entry fills.
struct DirectCallInfo {
    char mFileName[64];
    uint64_t mInterface; // IDirectCallInterface*, lent until the 0x2005 event
    uint32_t mVersion;
    uint32_t mReserved;
};
static_assert(sizeof(DirectCallInfo) == 80);
static_assert(offsetof(DirectCallInfo, mInterface) == 64);
static_assert(offsetof(DirectCallInfo, mVersion) == 72);

// The entry, at the address the two "GetInterfaceCallback" values give: the
// device address read from the "DeviceExtension" values, and the record.
using GetDirectCallInterfaceEntry = uint32_t (*)(void* device, DirectCallInfo* info);

// ---- Callbacks into the client ----
// `device` is the address the "DeviceExtension" values give.
using DirectEventCallback = uint32_t (*)(uint32_t code, uint32_t argument, void* info, void* device);
// `position` counts 4-byte frames since the start, in bytes modulo the wrap;
// returns the ring offset of the next period.
using DirectPeriodCallback = uint32_t (*)(uint32_t position, void* context);
// `packet` is four bytes {cable << 4, MIDI byte 1, 2, 3}.
using DirectMidiCallback = uint32_t (*)(uint32_t kind, const uint8_t* packet, void* context);
// `packets` are `count` records of kMidiPacketBytes; returns how many were
// on enabled cables.
using SendMIDIPacketsEntry = uint32_t (*)(uint32_t count, const uint8_t* packets, void* context);

inline constexpr uint32_t kMidiCallbackKind = 1;

// The client must stop using the device.
inline constexpr uint32_t kEventStopUsingDevice = 0x2005;
// Its info record when the buffer size changed under the running client.
struct SizeChangeInfo {
    uint32_t mZero;
};
// ... and when the device goes.
struct RemovalInfo {
    uint32_t mZero;
    uint32_t mEight;
};
static_assert(sizeof(SizeChangeInfo) == 4);
static_assert(sizeof(RemovalInfo) == 8);
inline constexpr uint32_t kRemovalInfoSecond = 8;

// One MIDI packet to the unit: {cable << 4 | type, byte 1, byte 2, byte 3}
// and twelve bytes the driver does not read.
struct DirectMidiPacket {
    uint8_t mHeader;
    uint8_t mBytes[3];
    uint8_t mUnused[12];
};
static_assert(sizeof(DirectMidiPacket) == 16);
inline constexpr uint32_t kMidiPacketBytes = sizeof(DirectMidiPacket);

// ---- Commands of ExecuteCommand(code, argument, buffer) ----
inline constexpr uint32_t DCI_GET_VERSION = 0x1000;
inline constexpr uint32_t DCI_GET_DEVICE_INFO = 0x1001;
inline constexpr uint32_t DCI_OPEN_AUDIO = 0x1002;
inline constexpr uint32_t DCI_CLOSE_AUDIO = 0x1003;
inline constexpr uint32_t DCI_START = 0x1004;
inline constexpr uint32_t DCI_STOP = 0x1005;
inline constexpr uint32_t DCI_NOTHING = 0x1006;
inline constexpr uint32_t DCI_GET_BUFFER_FRAMES = 0x100A;
inline constexpr uint32_t DCI_GET_MIDI_PORTS = 0x1013;
inline constexpr uint32_t DCI_OPEN_MIDI = 0x1014;
inline constexpr uint32_t DCI_GET_CHANNEL_NAMES = 0x1017;
inline constexpr uint32_t kFirstDirectCallCommand = 0x1000;
inline constexpr uint32_t kLastDirectCallCommand = 0x1017;

// DCI_GET_VERSION
inline constexpr uint32_t kVersionBytes = 20;
inline constexpr uint32_t kVersionMajorAt = 0;
inline constexpr uint32_t kVersionMinorAt = 4;
inline constexpr uint32_t kVersionWordAt = 16;
inline constexpr uint32_t kVersionMajor = 2;
inline constexpr uint32_t kVersionWord = 0x20001;

// DCI_GET_DEVICE_INFO
inline constexpr uint32_t kDeviceInfoBytes = 868;
inline constexpr uint32_t kDeviceNameAt = 0x00;
inline constexpr uint32_t kNameBytes = 64;
inline constexpr uint32_t kInfoOutputCountAt = 0x40;
inline constexpr uint32_t kInfoInputCountAt = 0x44;
inline constexpr uint32_t kInfoConstant30At = 0x48;
inline constexpr uint32_t kInfoConstant1024At = 0x4C;
inline constexpr uint32_t kInfoConstant1At = 0x50;
inline constexpr uint32_t kInfoOutputKindsAt = 0x58;
inline constexpr uint32_t kInfoInputKindsAt = 0x158;
inline constexpr uint32_t kInfoTailAt = 0x258;
inline constexpr uint32_t kChannelKindAnalog = 0x10;
inline constexpr uint32_t kChannelKindDigital = 0x14;

// Client channels and their device channels.
inline constexpr uint32_t kClientOutputs = 4;
inline constexpr uint32_t kClientInputs = 10;
constexpr uint32_t DeviceOutputOf(uint32_t clientOutput) { return clientOutput < 2 ? clientOutput : clientOutput + 14; }
constexpr uint32_t DeviceInputOf(uint32_t clientInput) { return clientInput < 8 ? clientInput : clientInput + 8; }

// DCI_OPEN_AUDIO: u32 enables in, u64 ring pointers out.
inline constexpr uint32_t kOpenAudioBytes = 0x608;
inline constexpr uint32_t kOpenOutputEnablesAt = 0x000;
inline constexpr uint32_t kOpenOutputRingsAt = 0x100;
inline constexpr uint32_t kOpenInputEnablesAt = 0x300;
inline constexpr uint32_t kOpenInputRingsAt = 0x400;
inline constexpr uint32_t kOpenWrapAt = 0x600;
inline constexpr uint32_t kOpenFlagsAt = 0x604;
inline constexpr uint32_t kRateFlag44100 = 0x02;
inline constexpr uint32_t kRateFlag48000 = 0x04;
inline constexpr uint32_t kRateFlag88200 = 0x08;
inline constexpr uint32_t kRateFlag96000 = 0x10;
inline constexpr uint32_t kSamples16BitFlag = 0x100;
// Each ring: 4-byte samples, as the channel halves hold them.
inline constexpr uint32_t kRingBytes = 32768;

// DCI_START and DCI_STOP: an optional u32 of these.
inline constexpr uint32_t kStartAudio = 0x1;
inline constexpr uint32_t kStartMidi = 0x2;

// DCI_GET_BUFFER_FRAMES
inline constexpr uint32_t kBufferFramesBytes = 8;
inline constexpr uint32_t kBufferFramesAt = 4;

// DCI_GET_MIDI_PORTS
inline constexpr uint32_t kMidiPortsBytes = 144;
inline constexpr uint32_t kMidiInPortNameAt = 16;
inline constexpr uint32_t kMidiOutPortNameAt = 80;

// DCI_OPEN_MIDI
inline constexpr uint32_t kOpenMidiBytes = 0x60;
inline constexpr uint32_t kMidiCables = 8;
inline constexpr uint32_t kMidiInEnablesAt = 0x00;
inline constexpr uint32_t kMidiOutEnablesAt = 0x20;
inline constexpr uint32_t kMidiCallbackAt = 0x40;
inline constexpr uint32_t kMidiCallbackContextAt = 0x48;
inline constexpr uint32_t kSendMidiEntryAt = 0x50;
inline constexpr uint32_t kSendMidiContextAt = 0x58;

// DCI_GET_CHANNEL_NAMES
inline constexpr uint32_t kChannelNamesBytes = 0x1100;
inline constexpr uint32_t kInputNamesAt = 0;
inline constexpr uint32_t kOutputNamesAt = 0x1000;

// The interface object. QueryInterface answers NT status codes; the others 0
// or a reference count.
class IDirectCallInterface {
public:
    virtual int32_t QueryInterface(const InterfaceGuid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual uint32_t ExecuteCommand(uint32_t code, uint32_t argument, void* buffer) = 0;
    virtual uint32_t SetCallbacks(DirectEventCallback eventCallback, DirectPeriodCallback periodCallback,
                                  void* periodContext) = 0;

protected:
    ~IDirectCallInterface() = default;
};

} // namespace protocol
