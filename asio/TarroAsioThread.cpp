// The buffer-switch thread: one wake per period of the bus driver, the host
// told which half is its own, and every 50 turns the reset question.
#include "asio/TarroAsio.h"

#include "platform/win32/DebugOutput.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"

#include <cinttypes>
#include <cstdio>

namespace tarroasio {

using namespace asio;

namespace {
constexpr win32::DWORD kWaitMilliseconds = 75;
constexpr uint32_t kTurnsPerResetPoll = 50;
} // namespace

void TarroAsio::Latch()
{
    mLatchSequence.fetch_add(1, std::memory_order_acq_rel);
    mLatchedPosition.store(mSamplePosition.load(), std::memory_order_release);
    mLatchedTime.store(win32::timeGetTime(), std::memory_order_release);
    mLatchSequence.fetch_add(1, std::memory_order_acq_rel);
}

win32::DWORD TarroAsio::myThread(void* argument)
{
    SwitchRun& run = *static_cast<SwitchRun*>(argument);
    run.mThreadId.store(win32::GetCurrentThreadId());
    // The run's object, not gAsioInstance: a second object may have taken that.
    TarroAsio& self = *run.mOwner.load();
    uint8_t* const index = run.mIndex;
    const win32::HANDLE event = run.mEvent;
    char line[64];
    std::snprintf(line, sizeof line, "usrmode: eventHandle=%016" PRIx64 "\n", uint64_t(reinterpret_cast<uintptr_t>(event)));
    win32::OutputDebugStringA(line);
    std::snprintf(line, sizeof line, "inPong=%016" PRIx64 "\n", uint64_t(reinterpret_cast<uintptr_t>(index)));
    win32::OutputDebugStringA(line);

    uint32_t turns = 0;
    while (self.mRunning.load() != 0) {
        if (win32::WaitForSingleObject(event, kWaitMilliseconds) == win32::WAIT_OBJECT_0) {
            // Read once: the index, the repeat test and the last index agree.
            const uint8_t half = std::atomic_ref<uint8_t>(*index).load(std::memory_order_acquire);
            self.Latch();
            const bool alive = self.mRunning.load() == 0 || self.SwitchBuffers(run, half == 0);
            if (half == gLastHalfIndex.load()) {
                win32::OutputDebugStringA("repeat! ");
            }
            gLastHalfIndex.store(half);
            // Destroyed by the callback, or a stop from it: nothing of the
            // object or its mappings is touched any more.
            if (!alive || self.mRunning.load() == 0) {
                break;
            }
        }
        if (++turns == kTurnsPerResetPoll) {
            turns = 0;
            const protocol::AsioClockStatus status = self.ReadClockStatus();
            ASIOCallbacks* callbacks = self.mCallbacks.load();
            if (status.mResetRequest != 0 && callbacks != nullptr && callbacks->asioMessage != nullptr) {
                callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
                if (run.mOwner.load() == nullptr) {
                    break;
                }
            }
        }
    }
    win32::OutputDebugStringA("Exiting myThread\n");
    const win32::HMODULE module = run.mModule;
    LetGo(&run);
    win32::FreeLibraryAndExitThread(module, 0);
}

bool TarroAsio::SwitchBuffers(const SwitchRun& run, bool firstHalf)
{
    const int32_t half = firstHalf ? 0 : 1;
    ASIOCallbacks* callbacks = mCallbacks.load();
    // The pointer the host set: createBuffers refuses a record with neither.
    const bool timeInfo = mTimeInfoMode.load() != 0 ? callbacks->bufferSwitchTimeInfo != nullptr
                                                    : callbacks->bufferSwitch == nullptr;
    if (timeInfo) {
        AsioTimeInfo& info = mTime.timeInfo;
        const uint64_t position = mLatchedPosition.load();
        info.samplePosition.hi = uint32_t(position >> 32);
        info.samplePosition.lo = uint32_t(position);
        info.flags = kSystemTimeValid | kSamplePositionValid;
        const uint64_t nanoseconds = uint64_t(win32::timeGetTime()) * 1000000u;
        info.systemTime.hi = uint32_t(nanoseconds >> 32);
        info.systemTime.lo = uint32_t(nanoseconds);
        if (mRunning.load() != 0) {
            const double rate = mSampleRate.load();
            if (info.sampleRate != rate) {
                info.flags |= kSampleRateChanged;
            }
            info.flags |= kSampleRateValid;
            info.sampleRate = rate;
        }
        mTime.timeCode.flags = 0;
        callbacks->bufferSwitchTimeInfo(&mTime, half, ASIOTrue);
    } else {
        callbacks->bufferSwitch(half, ASIOTrue);
    }
    if (run.mOwner.load() == nullptr) {
        return false;
    }
    mSamplePosition.fetch_add(mPeriodFrames.load());
    return true;
}

} // namespace tarroasio
