#pragma once
// A test host of the ASIO driver: a 64-bit user-mode process of the machine
// in this program, its main thread driving the clock. It loads the driver
// library by path through COM, runs a session in the order a host calls the
// driver, checks the samples both ways (the unit's pattern in the input
// halves, its own pattern at the unit), the time record of each callback and
// the gaps between callbacks, measures the latencies, and reports what it saw.

#include "platform/kernel/Guid.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kernel {
class Kernel;
}
namespace sim {
class Unit;
class VirtualClock;
} // namespace sim

namespace asiohost {

struct TestHostPlan {
    std::string mLibrary; // path of the driver library
    kernel::GUID mClassId{};
    int32_t mInputs = 10; // host channels 0..n-1 of each direction
    int32_t mOutputs = 4;
    uint32_t mPeriods = 200;
    bool mTimeInfo = true;          // the answer to the time-info question
    uint32_t mOutputReadyEvery = 1; // 0: never
    bool mFreeRunning = false;      // else the driver's thread runs in lock-step
    uint32_t mBusyMicroseconds = 0; // wall time each callback spends: a slow host
    bool mRelease = true;           // false: the host ends without Release
    double mRate = 0;               // set before the buffers are made; 0 keeps the unit's
    // After the start, the input monitor for this host input (-1: every
    // input; below -1: none) with these values.
    int32_t mMonitorInput = -2;
    int32_t mMonitorGain = 0x20000000;
    int32_t mMonitorPan = 0x40000000;
    bool m32Bit = false;            // the host process is a 32-bit one
    bool mMeasure = false;          // time each period's wake-up to its callback and its output-ready
    bool mApplyPriorities = false;  // the driver's thread priority applied at the OS where it lets us
    // Run on the main thread once, after half the periods.
    std::function<void()> mMidway;
};

struct TestHostReport {
    bool mLoaded = false;
    bool mCreated = false;
    bool mInit = false;
    bool mStarted = false;
    bool mUnloaded = false;
    std::string mDriverName;
    std::string mErrorText;
    int32_t mInputs = 0;
    int32_t mOutputs = 0;
    int32_t mBufferSize = 0;
    int32_t mInputLatency = 0;
    int32_t mOutputLatency = 0;
    double mSampleRate = 0;
    uint64_t mPeriods = 0;
    uint64_t mCallbacks = 0;
    uint64_t mTimeInfoCallbacks = 0;
    uint64_t mIndices[2] = {0, 0};
    uint64_t mRepeats = 0;
    int32_t mFirstIndex = -1;
    uint64_t mTimeOuts = 0; // callbacks more than 75 ms of virtual time after the one before
    uint64_t mResetRequests = 0;
    uint64_t mFollowUps = 0; // selector 10 asked
    uint64_t mOutputReadies = 0;
    uint64_t mInputSamples = 0;
    uint64_t mInputBreaks = 0;
    uint64_t mOutputSamples = 0;
    uint64_t mOutputBreaks = 0;
    // Callbacks whose time record was not as the driver gives it: flags
    // 0x7 (0x17 once after a rate change), positions one period apart, a
    // system time that never goes back.
    uint64_t mTimeRecordFaults = 0;
    // Measured from the patterns, in frames (-1: not measured): the age of a
    // half's first input frame at its callback, and the frames the unit took
    // between a callback and its playing the first frame written there.
    int64_t mMeasuredInput = -1;
    int64_t mMeasuredOutput = -1;
    bool mFreeRunning = false;
    std::string mThreadPriority; // how the driver's thread priority was applied
    uint32_t mRateClockRegister = 0;   // 0x228
    uint32_t mMonitorRegister = 0;     // 0x408
    std::vector<std::string> mDebugLines;
    std::map<uint32_t, uint64_t> mCommands; // device commands the process sent, by number
    // With mMeasure: wall nanoseconds from the set of the event the driver's
    // thread woke by to the callback's entry, and to the return of its
    // output-ready.
    std::vector<int64_t> mWakeToCallback;
    std::vector<int64_t> mWakeToOutputReady;
    std::string mFailure;

    bool Passed() const { return mFailure.empty(); }
};

class AsioTestHost {
public:
    AsioTestHost(kernel::Kernel& kernel, sim::Unit& unit);
    TestHostReport Run(const TestHostPlan& plan);
    static void Print(std::FILE* out, const TestHostReport& report);

private:
    kernel::Kernel& mKernel;
    sim::Unit& mUnit;
};

} // namespace asiohost
