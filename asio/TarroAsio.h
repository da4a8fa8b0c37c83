#pragma once
// The ASIO driver object: the host's driver interface over the bus driver's
// shared channel buffers, a COM object made by the module's class factory,
// and a client of the unit through the client library, which it uses only
// to find and open the main unit and to send commands.

#include "asio/SwitchRun.h"
#include "client/TarroWinDriverInterface.h"
#include "platform/asio/Asio.h"
#include "platform/com/CUnknown.h"
#include "protocol/AsioCommands.h"

#include <atomic>
#include <cstdint>

namespace tarroasio {

class TarroAsio : public asio::IASIO, public com::CUnknown, public client::TarroWinDriverInterface {
public:
    // The class factory's creation function.
    static com::INonDelegatingUnknown* CreateInstance(com::IUnknown* outer, com::HRESULT* result);

    TarroAsio(com::IUnknown* outer, com::HRESULT* result);
    // Ends a run, gives back the buffers, closes every handle it opened.
    ~TarroAsio() override;

    com::HRESULT NonDelegatingQueryInterface(com::REFIID iid, void** object) override;
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); }
    com::ULONG AddRef() override { return GetOwner()->AddRef(); }
    com::ULONG Release() override { return GetOwner()->Release(); }

    asio::ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    int32_t getDriverVersion() override;
    void getErrorMessage(char* string) override;
    asio::ASIOError start() override;
    asio::ASIOError stop() override;
    asio::ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
    asio::ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
    asio::ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) override;
    asio::ASIOError canSampleRate(asio::ASIOSampleRate sampleRate) override;
    asio::ASIOError getSampleRate(asio::ASIOSampleRate* sampleRate) override;
    asio::ASIOError setSampleRate(asio::ASIOSampleRate sampleRate) override;
    asio::ASIOError getClockSources(asio::ASIOClockSource* clocks, int32_t* numSources) override;
    asio::ASIOError setClockSource(int32_t reference) override;
    asio::ASIOError getSamplePosition(asio::ASIOSamples* samplePosition, asio::ASIOTimeStamp* timeStamp) override;
    asio::ASIOError getChannelInfo(asio::ASIOChannelInfo* info) override;
    asio::ASIOError createBuffers(asio::ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                  asio::ASIOCallbacks* callbacks) override;
    asio::ASIOError disposeBuffers() override;
    asio::ASIOError controlPanel() override;
    asio::ASIOError future(int32_t selector, void* opt) override;
    asio::ASIOError outputReady() override;

    // One shared-buffer command on the main unit through a fixed scratch;
    // 0 without sending when the unit is not open or a length exceeds it.
    uint32_t AsioRequest(uint32_t command, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                         uint32_t* replyCount);

    // The buffer-switch thread (its argument is the run's SwitchRun), and
    // one host notification of it: false when the host destroyed the object
    // inside the callback.
    static win32::DWORD myThread(void* run);
    bool SwitchBuffers(const SwitchRun& run, bool firstHalf);

private:
    // Largest record a command carries: the create-buffers reply.
    static constexpr uint32_t kScratchBytes = sizeof(protocol::AsioBufferReply64);
    static constexpr size_t kErrorTextBytes = 64;

    bool ReadInfo(protocol::AsioInfo* info);
    protocol::AsioClockStatus ReadClockStatus();
    void SetErrorText(const char* text);
    bool OnSwitchThread() const;
    // Waits for a thread that was told to end (a stop from its own callback)
    // and lets go of the run; on the thread itself, leaves it to end alone.
    void EndRun();
    asio::ASIOError SetInputMonitor(const asio::ASIOInputMonitor* monitor);
    void Latch();

    int mDeviceFound = 0;
    std::atomic<int> mRunning{0};
    int mBuffersCreated = 0;
    std::atomic<int> mTimeInfoMode{0};
    uint32_t mBufferFrames = 256;
    uint32_t mInputCount = 18;
    uint32_t mOutputCount = 18;
    uint32_t mSampleBits = 24;
    void* mSysHandle = nullptr;
    char mErrorText[kErrorTextBytes] = {};
    std::atomic<double> mSampleRate{44100.0};
    int32_t mClockSourceCount = 0;
    std::atomic<asio::ASIOCallbacks*> mCallbacks{nullptr};
    protocol::AsioBufferRequest64 mBufferRequest{};
    uint32_t mMonitorInputs = 0; // inputs of the last successful createBuffers
    std::atomic<uint32_t> mPeriodFrames{0};
    std::atomic<uint64_t> mSamplePosition{0};
    // Written by the thread, read by getSamplePosition: a sequence count
    // that is odd while the pair changes.
    std::atomic<uint32_t> mLatchSequence{0};
    std::atomic<uint64_t> mLatchedPosition{0};
    std::atomic<uint32_t> mLatchedTime{0};
    asio::ASIOTime mTime{};
    uint8_t* inPong = nullptr;
    win32::HANDLE eventHandle = nullptr;
    // The current run, from start until EndRun; it holds the thread's handle.
    SwitchRun* mRun = nullptr;
};

// The process's driver object and the half index its thread saw last.
extern std::atomic<TarroAsio*> gAsioInstance;
extern std::atomic<uint8_t> gLastHalfIndex;

} // namespace tarroasio
