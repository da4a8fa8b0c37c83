#pragma once
// The audio driver interface as a host sees it: the driver object's call
// table, the host's callbacks, and the records both fill. Host and driver are
// built apart and meet only here, so the table's order is fixed and every
// record holds fixed-width words (no long; a boolean is 32 bits, true = 1).

#include "platform/com/Unknown.h"

#include <cstddef>
#include <cstdint>

namespace asio {

using ASIOBool = int32_t;
inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

using ASIOError = int32_t;
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3F4847A0; // the answer of a future() selector that is served
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

using ASIOSampleRate = double;

// 64-bit counts as two 32-bit words.
struct ASIOSamples {
    uint32_t hi;
    uint32_t lo;
};
struct ASIOTimeStamp {
    uint32_t hi;
    uint32_t lo;
};
static_assert(sizeof(ASIOSamples) == 8 && sizeof(ASIOTimeStamp) == 8);

inline constexpr uint64_t Value64(uint32_t hi, uint32_t lo) { return (uint64_t(hi) << 32) | lo; }

using ASIOSampleType = int32_t;
inline constexpr ASIOSampleType ASIOSTInt16LSB = 16;
inline constexpr ASIOSampleType ASIOSTInt32LSB = 18;

// Every name a driver hands out fits these, terminator included.
inline constexpr size_t kNameBytes = 32;
inline constexpr size_t kErrorMessageBytes = 124;

struct ASIOClockSource {
    int32_t index;
    int32_t associatedChannel;
    int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[kNameBytes];
};
static_assert(sizeof(ASIOClockSource) == 48);

struct ASIOChannelInfo {
    int32_t channel; // in
    ASIOBool isInput; // in
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[kNameBytes];
};
static_assert(sizeof(ASIOChannelInfo) == 52);

struct ASIOBufferInfo {
    ASIOBool isInput; // in
    int32_t channelNum; // in
    void* buffers[2]; // out: the two halves
};
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void*));
static_assert(offsetof(ASIOBufferInfo, buffers) == 8);

// Time-info flags.
inline constexpr uint32_t kSystemTimeValid = 0x1;
inline constexpr uint32_t kSamplePositionValid = 0x2;
inline constexpr uint32_t kSampleRateValid = 0x4;
inline constexpr uint32_t kSpeedValid = 0x8;
inline constexpr uint32_t kSampleRateChanged = 0x10;

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime; // nanoseconds
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    uint32_t flags;
    uint32_t reserved[3];
};
static_assert(sizeof(AsioTimeInfo) == 48);
static_assert(offsetof(AsioTimeInfo, systemTime) == 8);
static_assert(offsetof(AsioTimeInfo, samplePosition) == 16);
static_assert(offsetof(AsioTimeInfo, sampleRate) == 24);
static_assert(offsetof(AsioTimeInfo, flags) == 32);

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    uint32_t flags;
    uint32_t future[16];
    uint32_t pad;
};
static_assert(sizeof(ASIOTimeCode) == 88);
static_assert(offsetof(ASIOTimeCode, flags) == 16);

struct ASIOTime {
    int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};
static_assert(sizeof(ASIOTime) == 152);
static_assert(offsetof(ASIOTime, timeInfo) == 16);
static_assert(offsetof(ASIOTime, timeCode) == 64);

// The host's callbacks: plain functions, no context.
struct ASIOCallbacks {
    void (*bufferSwitch)(int32_t index, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, int32_t index, ASIOBool directProcess);
};

// asioMessage selectors.
inline constexpr int32_t kAsioResetRequest = 3;     // the host is to stop, dispose, re-create and start
inline constexpr int32_t kAsioSupportsTimeInfo = 7; // answer 1 to be called through bufferSwitchTimeInfo
inline constexpr int32_t kAsioTimeInfoFollowUp = 10; // asked after the host took time info; the answer is not used

// future() selectors.
inline constexpr int32_t kAsioEnableTimeCodeRead = 1;
inline constexpr int32_t kAsioDisableTimeCodeRead = 2;
inline constexpr int32_t kAsioSetInputMonitor = 3; // parameters: ASIOInputMonitor
inline constexpr int32_t kAsioCanInputMonitor = 9;
inline constexpr int32_t kAsioCanTimeInfo = 10;

struct ASIOInputMonitor {
    int32_t input; // -1: every input
    int32_t output;
    int32_t gain;
    ASIOBool state;
    int32_t pan;
};
static_assert(sizeof(ASIOInputMonitor) == 20);

// The driver object. A host calls it in this order:
//   init(window); getDriverName, getDriverVersion, getErrorMessage;
//   getChannels; getLatencies; getBufferSize;
//   getSampleRate, canSampleRate, setSampleRate; getClockSources, setClockSource;
//   getChannelInfo per channel; createBuffers with its callbacks; start;
//   then each period the driver's thread calls bufferSwitch (or
//   bufferSwitchTimeInfo), inside which the host calls outputReady;
//   stop; disposeBuffers.
// getSamplePosition, controlPanel and future may come at any time.
// The declarations below are in the table's own order.
class IASIO : public com::IUnknown {
public:
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0;     // kNameBytes
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0; // kErrorMessageBytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) = 0;
    virtual ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) = 0;
    virtual ASIOError setClockSource(int32_t reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(int32_t selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;

protected:
    ~IASIO() = default;
};

} // namespace asio
