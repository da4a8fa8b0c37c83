// The driver interface's calls as a host makes them.
#include "asio/AsioChannels.h"
#include "asio/TarroAsio.h"

#include "platform/win32/DebugOutput.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/Threads.h"
#include "protocol/DeviceCommands.h"
#include "protocol/InputMonitor.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace tarroasio {

using namespace asio;

namespace {

// Every copy into a host's buffer is bounded and terminated.
void CopyText(char* target, size_t size, const char* text)
{
    // Copies at most size - 1 characters and terminates, so size must be at least 1; a
    // 40-character text in a 32-byte field keeps 31.
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

bool IsUnitRate(double rate)
{
    // Exact comparison with the four rates the unit runs at, so 44099.5 is refused.
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

void DebugLine(const char* format, auto... values)
{
    // snprintf cuts a longer line to 159 characters plus its NUL.
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    win32::OutputDebugStringA(line);
}

// The one buffer of the process's buffers: a second set would leak the
// first one's mappings and end its session under its host.
std::atomic<TarroAsio*> gBuffersOwner{nullptr};

} // namespace

bool TarroAsio::ReadInfo(protocol::AsioInfo* info)
{
    // The info is zeroed first so an unsent or short reply leaves no stale fields; only a reply
    // whose mMagic equals kAsioMagic counts, whatever AsioRequest returned.
    uint32_t request = 24;
    *info = {};
    uint32_t count = 0;
    AsioRequest(protocol::CmdAsioGetInfo, &request, sizeof request, info, sizeof *info, &count);
    return info->mMagic == protocol::kAsioMagic;
}

protocol::AsioClockStatus TarroAsio::ReadClockStatus()
{
    // Zero-initialised, so a request that is not sent hands the caller the zeroed status.
    protocol::AsioClockStatus status{};
    uint32_t count = 0;
    AsioRequest(protocol::CmdAsioGetClockStatus, nullptr, 0, &status, sizeof status, &count);
    return status;
}

ASIOBool TarroAsio::init(void* sysHandle)
{
    // The constructor sets mDeviceFound only when the main unit was found; without it this answers
    // false and the other calls ASE_NotPresent.
    if (mDeviceFound == 0) {
        return ASIOFalse;
    }
    mSysHandle = sysHandle;
    protocol::AsioInfo info;
    if (!ReadInfo(&info)) {
        SetErrorText("Error during Tarro ASIO Init");
        return ASIOFalse;
    }
    // The unit's values replace the defaults of 256 frames, 18 inputs, 18 outputs and 24 bits;
    // getChannels, getLatencies, getChannelInfo and createBuffers read them.
    mBufferFrames = info.mBufferFrames;
    mInputCount = info.mInputCount;
    mOutputCount = info.mOutputCount;
    mSampleBits = info.mSampleBits;
    return ASIOTrue;
}

void TarroAsio::getDriverName(char* name)
{
    CopyText(name, kNameBytes, "Tarro 24-bit");
}

int32_t TarroAsio::getDriverVersion()
{
    return 2;
}

void TarroAsio::getErrorMessage(char* string)
{
    // Hands back the last SetErrorText, for example the constructor's text when no unit was found.
    CopyText(string, kErrorMessageBytes, mErrorText);
}

ASIOError TarroAsio::start()
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    if (mBuffersCreated == 0) {
        return ASE_InvalidMode;
    }
    // A second start while running is refused, and so is a start from inside the switch thread's
    // callback.
    if (mRunning.load() != 0 || OnSwitchThread()) {
        return ASE_InvalidMode;
    }
    // A stop made from the callback leaves mRun behind; EndRun waits for that thread and lets go
    // of its run before a new one is made.
    EndRun();
    mSamplePosition.store(0);
    DebugLine("proc=%" PRIx64 " priorityClass=%" PRIx32 " thread=%" PRIx64 " priority=%" PRIx32 "\n",
              uint64_t(win32::GetCurrentProcessId()), win32::GetPriorityClass(win32::GetCurrentProcess()),
              uint64_t(win32::GetCurrentThreadId()), uint32_t(win32::GetThreadPriority(win32::GetCurrentThread())));
    // Auto-reset and unsignalled: each signal releases exactly one wait of the thread.
    eventHandle = win32::CreateEvent(nullptr, win32::FALSE, win32::FALSE, nullptr);
    if (eventHandle == nullptr) {
        return ASE_HWMalfunction;
    }
    const uint64_t handle = reinterpret_cast<uintptr_t>(eventHandle);
    uint64_t address = 0;
    uint32_t count = 0;
    // The event handle goes out as a 64-bit value; the reply is the address the run's index
    // pointer reads, and it must arrive whole and non-zero.
    const uint32_t result = AsioRequest(protocol::CmdAsioStart, &handle, sizeof handle, &address, sizeof address, &count);
    const auto fail = [&] {
        // Once 257 took, WDM output waits for a 265 that would never come.
        if (result == 0) {
            AsioRequest(protocol::CmdAsioStop, nullptr, 0, nullptr, 0, &count);
        }
        win32::CloseHandle(eventHandle);
        eventHandle = nullptr;
        return ASE_HWMalfunction;
    };
    if (result != 0 || count < sizeof address || address == 0) {
        return fail();
    }
    inPong = reinterpret_cast<uint8_t*>(uintptr_t(address));
    // The run starts with two holders, this object and the thread; whichever calls LetGo last
    // frees it.
    auto* run = new (std::nothrow) SwitchRun(this, inPong, eventHandle);
    if (run == nullptr) {
        return fail();
    }
    // Until the first wake a host is answered this run's start, never the last run's end.
    Latch();
    // Without the unchanged-refcount flag this adds a reference to the library that holds
    // myThread, which mModule keeps for the thread to give back.
    win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(&myThread),
                              &run->mModule);
    // Set before CreateThread, so the new thread never starts while mRunning still reads 0; it is
    // cleared again if creation fails.
    mRunning.store(1);
    win32::DWORD threadId = 0;
    const win32::HANDLE thread = win32::CreateThread(nullptr, 0, myThread, run, 0, &threadId);
    // The run was never handed to a thread, so it is freed directly rather than through LetGo,
    // after the library reference is given back.
    if (thread == nullptr) {
        mRunning.store(0);
        if (run->mModule != nullptr) {
            win32::FreeLibrary(run->mModule);
        }
        delete run;
        return fail();
    }
    run->mThread.store(thread);
    run->mThreadId.store(threadId);
    // mRun is set only once the thread's handle and id are stored, so OnSwitchThread and EndRun
    // always see a complete run.
    mRun = run;
    win32::OutputDebugStringA("Thread is created\n");
    win32::SetThreadPriority(thread, win32::THREAD_PRIORITY_TIME_CRITICAL);
    return ASE_OK;
}

ASIOError TarroAsio::stop()
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    if (mBuffersCreated == 0 || mRunning.load() == 0) {
        return ASE_InvalidMode;
    }
    uint32_t count = 0;
    AsioRequest(protocol::CmdAsioStop, nullptr, 0, nullptr, 0, &count);
    mRunning.store(0);
    // Waiting here on the thread's own handle would never return. The thread is left to end after
    // the callback, and EndRun at the next start, disposeBuffers or destruction lets it go.
    if (OnSwitchThread()) {
        // Called from the host's callback: the thread ends when it returns.
        return ASE_OK;
    }
    win32::OutputDebugStringA("Waiting for thread handle...");
    EndRun();
    win32::OutputDebugStringA("done\n");
    return ASE_OK;
}

ASIOError TarroAsio::getChannels(int32_t* numInputChannels, int32_t* numOutputChannels)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    *numInputChannels = int32_t(mInputCount);
    *numOutputChannels = int32_t(mOutputCount);
    return ASE_OK;
}

ASIOError TarroAsio::getLatencies(int32_t* inputLatency, int32_t* outputLatency)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    *inputLatency = int32_t(mBufferFrames + 30);
    *outputLatency = int32_t(mBufferFrames + (mSampleRate.load() < 50000.0 ? 52 : 63));
    return ASE_OK;
}

ASIOError TarroAsio::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    protocol::AsioInfo info;
    // The size is read fresh from the unit; on failure the last known size stands and ASE_OK is
    // still answered. Only one size is offered, so minimum, maximum and preferred are equal and
    // granularity is 0.
    if (ReadInfo(&info)) {
        mBufferFrames = info.mBufferFrames;
    } else {
        SetErrorText("Error during Tarro ASIO getBufferSize");
    }
    *minSize = *maxSize = *preferredSize = int32_t(mBufferFrames);
    *granularity = 0;
    return ASE_OK;
}

ASIOError TarroAsio::canSampleRate(ASIOSampleRate sampleRate)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    return IsUnitRate(sampleRate) ? ASE_OK : ASE_NoClock;
}

ASIOError TarroAsio::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    const protocol::AsioClockStatus status = ReadClockStatus();
    const double reported = double(status.mSampleRate);
    // With a non-zero clock source the reported rate is snapped to a band; 47950 lies between
    // 46000 and 68000 and reads 48000. With source 0, only an exact unit rate replaces what
    // *sampleRate held. Either way the value is kept for getLatencies and createBuffers.
    if (status.mClockSource != 0) {
        *sampleRate = reported < 46000.0 ? 44100.0 : reported < 68000.0 ? 48000.0 : reported < 92000.0 ? 88200.0 : 96000.0;
    } else if (IsUnitRate(reported)) {
        *sampleRate = reported;
    }
    mSampleRate.store(*sampleRate);
    return ASE_OK;
}

ASIOError TarroAsio::setSampleRate(ASIOSampleRate sampleRate)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    const protocol::AsioClockStatus status = ReadClockStatus();
    // Code 1 is the table's Internal source, and only then can the rate be set. Under any other
    // source, 0.0 answers ASE_NoClock and any other rate ASE_InvalidMode.
    if (status.mClockSource == 1) {
        if (!IsUnitRate(sampleRate)) {
            return ASE_NoClock;
        }
        // 44100.0 becomes 44100 Hz, sent as a 32-bit value.
        const uint32_t hz = uint32_t(sampleRate);
        uint32_t count = 0;
        AsioRequest(protocol::CmdAsioSetSampleRate, &hz, sizeof hz, nullptr, 0, &count);
        return ASE_OK;
    }
    return sampleRate == 0.0 ? ASE_NoClock : ASE_InvalidMode;
}

ASIOError TarroAsio::getClockSources(ASIOClockSource* clocks, int32_t* numSources)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    const protocol::AsioClockStatus status = ReadClockStatus();
    // *numSources is both capacity and answer. A host asking for 2 gets Internal and Word Clock In
    // and 2 back; zero or less fills nothing.
    if (*numSources <= 0) {
        return ASE_OK;
    }
    const int32_t filled = *numSources < kClockSourceCount ? *numSources : kClockSourceCount;
    for (int32_t i = 0; i < filled; ++i) {
        ASIOClockSource& entry = clocks[i];
        entry.index = i;
        entry.associatedChannel = -1;
        entry.associatedGroup = -1;
        entry.isCurrentSource = status.mClockSource == kClockSources[i].mCode ? ASIOTrue : ASIOFalse;
        CopyText(entry.name, sizeof entry.name, kClockSources[i].mName);
        if (entry.isCurrentSource == ASIOTrue) {
            win32::OutputDebugStringA(kClockSources[i].mDebugLine);
        }
    }
    *numSources = filled;
    // setClockSource accepts only indexes listed here, so it answers ASE_InvalidParameter until
    // getClockSources has run.
    mClockSourceCount = filled;
    return ASE_OK;
}

ASIOError TarroAsio::setClockSource(int32_t reference)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    if (reference < 0 || reference >= mClockSourceCount) {
        return ASE_InvalidParameter;
    }
    // The host's index picks the table row, and the unit code can differ from it: index 3, S/PDIF,
    // sends 3, while index 2 sends 4.
    const uint32_t code = kClockSources[reference].mCode;
    uint32_t count = 0;
    AsioRequest(protocol::CmdAsioSetClockSource, &code, sizeof code, nullptr, 0, &count);
    return ASE_OK;
}

ASIOError TarroAsio::getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    uint64_t position = 0;
    uint32_t milliseconds = 0;
    // Reads against the switch thread's Latch and retries while the sequence is odd or changed
    // between the two loads, so position and time come from one latch.
    for (;;) {
        const uint32_t before = mLatchSequence.load(std::memory_order_acquire);
        position = mLatchedPosition.load(std::memory_order_acquire);
        milliseconds = mLatchedTime.load(std::memory_order_acquire);
        if ((before & 1) == 0 && mLatchSequence.load(std::memory_order_acquire) == before) {
            break;
        }
    }
    samplePosition->hi = uint32_t(position >> 32);
    samplePosition->lo = uint32_t(position);
    // Milliseconds become nanoseconds split into two 32-bit halves; 5000 ms is 5,000,000,000 ns,
    // giving hi 1 and lo 705032704.
    const uint64_t nanoseconds = uint64_t(milliseconds) * 1000000u;
    timeStamp->hi = uint32_t(nanoseconds >> 32);
    timeStamp->lo = uint32_t(nanoseconds);
    return ASE_OK;
}

ASIOError TarroAsio::getChannelInfo(ASIOChannelInfo* info)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    if (info->channel < 0) {
        return ASE_InvalidParameter;
    }
    info->isActive = ASIOTrue;
    info->channelGroup = 0;
    const bool input = info->isInput != ASIOFalse;
    const uint32_t channel = uint32_t(info->channel);
    const char* name = nullptr;
    // Both the unit's count and the named host channels bound the index. Input 8 maps to bus
    // channel 16 and reads S/PDIF L; outputs index kOutputNames directly, so output 2 is also
    // S/PDIF L.
    if (input && channel < mInputCount && info->channel < kHostInputs) {
        name = kInputNames[BusInputChannel(info->channel)];
    } else if (!input && channel < mOutputCount && info->channel < kHostOutputs) {
        name = kOutputNames[info->channel];
    }
    if (name == nullptr) {
        return ASE_InvalidParameter;
    }
    // A 16-bit width is reported as 16-bit samples, every other width as 32-bit LSB.
    info->type = mSampleBits == 16 ? ASIOSTInt16LSB : ASIOSTInt32LSB;
    CopyText(info->name, sizeof info->name, name);
    return ASE_OK;
}

ASIOError TarroAsio::createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                   ASIOCallbacks* callbacks)
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    // Only one object in the process may hold buffers at a time, and gBuffersOwner is set only
    // after a set succeeds.
    if (gBuffersOwner.load() != nullptr) {
        return ASE_InvalidMode;
    }
    if (numChannels < 0 || (numChannels > 0 && bufferInfos == nullptr)) {
        return ASE_InvalidParameter;
    }
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    // Counted first so that inputs and outputs beyond the unit's counts are refused before the
    // request's channel arrays are filled.
    for (int32_t i = 0; i < numChannels; ++i) {
        (bufferInfos[i].isInput != ASIOFalse ? inputs : outputs) += 1;
    }
    if (inputs > mInputCount || outputs > mOutputCount) {
        return ASE_InvalidParameter;
    }
    // At least one of the two switch callbacks must exist.
    if (callbacks == nullptr || (callbacks->bufferSwitch == nullptr && callbacks->bufferSwitchTimeInfo == nullptr)) {
        return ASE_InvalidParameter;
    }
    for (int32_t i = 0; i < numChannels; ++i) {
        const ASIOBufferInfo& info = bufferInfos[i];
        const bool input = info.isInput != ASIOFalse;
        const int32_t limit = input ? int32_t(mInputCount) : int32_t(mOutputCount);
        const int32_t named = input ? kHostInputs : kHostOutputs;
        // Each channel must be below both the unit's count and the named host channels, 10 inputs
        // or 4 outputs.
        if (info.channelNum < 0 || info.channelNum >= limit || info.channelNum >= named) {
            return ASE_InvalidParameter;
        }
    }

    // Built aside: a failed request changes nothing of the object.
    protocol::AsioBufferRequest64 request{};
    request.mSampleWidth = mSampleBits;
    request.mBufferFrames = uint32_t(bufferSize);
    request.mReserved = 0;
    for (int32_t i = 0; i < numChannels; ++i) {
        const ASIOBufferInfo& info = bufferInfos[i];
        if (info.isInput != ASIOFalse) {
            // Host channels become bus channels: host inputs 0 and 9 become 0 and 17, and host
            // output 3 becomes 17.
            request.mInputChannels[request.mInputCount++] = BusInputChannel(info.channelNum);
        } else {
            request.mOutputChannels[request.mOutputCount++] = BusOutputChannel(info.channelNum);
        }
    }
    protocol::AsioBufferReply64 reply{};
    uint32_t count = 0;
    const uint32_t result =
        AsioRequest(protocol::CmdAsioCreateBuffers, &request, sizeof request, &reply, sizeof reply, &count);
    // Only a full reply record counts; a short one fails while nothing of the object has changed
    // yet.
    if (result != 0 || count != sizeof reply) {
        return ASE_HWMalfunction;
    }

    mBufferRequest = request;
    mMonitorInputs = request.mInputCount;
    mPeriodFrames.store(uint32_t(bufferSize));
    win32::OutputDebugStringA("\n---------------------------------------------------------\n");
    uint32_t nextInput = 0;
    uint32_t nextOutput = 0;
    // The reply lists inputs and outputs in the request's order, so separate counters pair each
    // host entry with its own two halves.
    for (int32_t i = 0; i < numChannels; ++i) {
        ASIOBufferInfo& info = bufferInfos[i];
        const bool input = info.isInput != ASIOFalse;
        const protocol::AsioBufferEntry64& entry = input ? reply.mInputs[nextInput++] : reply.mOutputs[nextOutput++];
        info.buffers[0] = reinterpret_cast<void*>(uintptr_t(entry.mHalfA));
        info.buffers[1] = reinterpret_cast<void*>(uintptr_t(entry.mHalfB));
        const char* kind = input ? "inbuffer" : "outbuffer";
        DebugLine("asio %s[%d][0] = %016" PRIx64 "\n     %s[%d][1] = %016" PRIx64 "\n", kind, i, entry.mHalfA, kind, i,
                  entry.mHalfB);
    }
    win32::OutputDebugStringA("---------------------------------------------------------\n");

    mTime = ASIOTime{};
    mTime.timeInfo.sampleRate = mSampleRate.load();
    mTime.timeCode.speed = 1.0;
    mTimeInfoMode.store(0);
    // Time-info mode is used only when the host's asioMessage answers 1 to kAsioSupportsTimeInfo;
    // the follow-up message is then sent.
    if (callbacks->asioMessage != nullptr && callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1) {
        mTimeInfoMode.store(1);
        callbacks->asioMessage(kAsioTimeInfoFollowUp, 0, nullptr, nullptr);
    }
    // The callbacks, the created flag and the owner are set last, after every step that can fail.
    mCallbacks.store(callbacks);
    mBuffersCreated = 1;
    gBuffersOwner.store(this);
    return ASE_OK;
}

ASIOError TarroAsio::disposeBuffers()
{
    if (mDeviceFound == 0) {
        return ASE_NotPresent;
    }
    if (mBuffersCreated == 0) {
        return ASE_InvalidMode;
    }
    // The mappings go at 260: the thread and the host must be done with them.
    if (mRunning.load() != 0) {
        stop();
    }
    // EndRun runs even when not running: a stop from the callback leaves its thread to be waited
    // for here.
    EndRun();
    uint32_t count = 0;
    AsioRequest(protocol::CmdAsioDisposeBuffers, nullptr, 0, nullptr, 0, &count);
    mBuffersCreated = 0;
    TarroAsio* self = this;
    // Clears the owner only when it is this object.
    gBuffersOwner.compare_exchange_strong(self, nullptr);
    return ASE_OK;
}

ASIOError TarroAsio::controlPanel()
{
    char folder[260] = {};
    win32::GetSystemDirectoryA(folder, sizeof folder);
    // Opens the applet through rundll32 by its system-folder path, with the window handed to init
    // as parent.
    const std::string parameters = std::string("shell32.dll,Control_RunDLL ") + folder + "\\Vexacp.cpl";
    win32::ShellExecuteA(static_cast<win32::HWND>(mSysHandle), "open", "rundll32.exe", parameters.c_str(), nullptr,
                         win32::SW_SHOWNORMAL);
    return ASE_OK;
}

ASIOError TarroAsio::SetInputMonitor(const ASIOInputMonitor* monitor)
{
    if (monitor == nullptr) {
        return ASE_InvalidParameter;
    }
    DebugLine("InputMon input=%d, output=%d, gain=%x, state=%c, pan=%x\n", monitor->input, monitor->output,
              uint32_t(monitor->gain), monitor->state != ASIOFalse ? 't' : 'f', uint32_t(monitor->pan));
    // position is the host-order index of an input from the last createBuffers, and mInputChannels
    // holds its bus channel; with host inputs 0 and 8, position 1 sends bus channel 16.
    const auto send = [&](uint32_t position) {
        protocol::InputMonitorRequest request{mBufferRequest.mInputChannels[position], uint32_t(monitor->state),
                                              uint32_t(monitor->gain), uint32_t(monitor->pan)};
        uint32_t count = 0;
        SendCommandMain(protocol::CmdSetInputMonitor, &request, sizeof request, 0, &count);
    };
    // -1 sets every created input; any other index must fall below mMonitorInputs.
    if (monitor->input == -1) {
        for (uint32_t position = 0; position < mMonitorInputs; ++position) {
            send(position);
        }
        return ASE_SUCCESS;
    }
    if (monitor->input < 0 || uint32_t(monitor->input) >= mMonitorInputs) {
        return ASE_InvalidParameter;
    }
    send(uint32_t(monitor->input));
    return ASE_SUCCESS;
}

ASIOError TarroAsio::future(int32_t selector, void* opt)
{
    // Time-code read and input monitoring are accepted, kAsioCanTimeInfo is reported as supported,
    // and any other selector answers ASE_NotPresent.
    switch (selector) {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead: return ASE_SUCCESS;
    case kAsioSetInputMonitor: return SetInputMonitor(static_cast<const ASIOInputMonitor*>(opt));
    case kAsioCanInputMonitor: return ASE_SUCCESS;
    case kAsioCanTimeInfo: win32::OutputDebugStringA("kAsioCanTimeInfo supported\n"); return ASE_SUCCESS;
    default: return ASE_NotPresent;
    }
}

ASIOError TarroAsio::outputReady()
{
    uint32_t count = 0;
    // The command's result is not read, and the host always gets ASE_OK.
    AsioRequest(protocol::CmdAsioOutputReady, nullptr, 0, nullptr, 0, &count);
    return ASE_OK;
}

} // namespace tarroasio
