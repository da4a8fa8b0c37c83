/*
 * Runs one test session of an ASIO driver inside a simulated user process and returns a report of
 * what it saw. Run builds a Session, points the file-wide gSession at it so the plain ASIO
 * callbacks can reach it, loads the driver, and drives the virtual clock until enough periods have
 * passed. On each period, OnPeriod checks and records the input halves and fills the output halves
 * with a run-marked pattern. After the process exits, Run judges the captured playback and the
 * input checks against the reset count. Print renders the report as text.
 */
#include "rig/host/AsioTestHost.h"

#include "platform/asio/Asio.h"
#include "platform/com/InProcServer.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/win32/InProcessTransport.h"
#include "platform/win32/LockStep.h"
#include "rig/SignalCheck.h"
#include "rig/host/CountingTransport.h"
#include "platform/win32/UserProcess.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"
#include "sim/StreamPacketFormat.h"
#include "sim/Unit.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <map>
#include <optional>

namespace asiohost {

using namespace asio;

namespace {

// The host's signal carries its channel with this mark, so that silence on
// an output never reads as its signal, and the run's number in two bits:
// the halves keep what the run before wrote, and the unit plays it while its
// stream restarts.
constexpr uint32_t kHostSignal = 0x80;
// Counts calls to Run so each session gets its own run number, and so its own mark.
uint32_t gRuns = 0;
// Packs the mark bit, the run number modulo 4 at bits 5 and 6, and the bus channel. For example,
// run 5 on channel 3 gives 0x80 | 1<<5 | 3 = 0xA3. The three fields stay apart only while the
// channel is below 32.
uint32_t HostMark(uint32_t run, uint32_t channel) { return kHostSignal | (run & 3) << 5 | channel; }
constexpr uint32_t kRateClockRegister = 0x228;
constexpr uint32_t kMonitorRegister = 0x408;

// Maps a host input to its bus channel. Inputs 0 to 7 keep their number and 8 onward move up by 8,
// so input 9 becomes 17.
uint32_t BusInput(int32_t channel) { return uint32_t(channel >= 8 ? channel + 8 : channel); }
// Maps a host output to its bus channel. Outputs 0 and 1 keep their number and 2 onward move up by
// 14, so output 2 becomes 16.
uint32_t BusOutput(int32_t channel) { return uint32_t(channel >= 2 ? channel + 14 : channel); }

using rig::SignalCheck;

// Wall time from the steady clock, used only for the mMeasure timings and not for virtual time.
int64_t WallNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The gap of virtual time between two callback entries above which OnPeriod counts a time-out.
constexpr sim::Cycles kTimeOutCycles = sim::CyclesFromMilliseconds(75);
// The flags a time record must carry; kSampleRateChanged is added on top only when CheckTime
// allows it.
constexpr uint32_t kTimeFlags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;

// A callback's written frame and where the unit's playback stood then.
struct Written {
    uint64_t mFrame;
    uint64_t mUnitPlayed;
};

// What the callbacks work on: they carry no context of their own.
struct Session {
    // mPlan, mReport, mClock and mUnit are set by Run before any callback can arrive, and mDriver
    // is set once the object is created.
    const TestHostPlan* mPlan = nullptr;
    TestHostReport* mReport = nullptr;
    IASIO* mDriver = nullptr;
    sim::VirtualClock* mClock = nullptr;
    sim::Unit* mUnit = nullptr;
    std::vector<ASIOBufferInfo> mInfos;
    bool mAccepted = false; // createBuffers took the infos at least once
    // The period length the callbacks fill; begin reloads it from the reported buffer size,
    // including after a reset.
    int32_t mFrames = 0;
    // Frames written so far across the whole session. It is not reset by a reset, so the output
    // pattern's frame numbers keep counting on.
    uint64_t mSent = 0;
    // One check per bus input channel, created on first use by operator[].
    std::map<uint32_t, SignalCheck> mInputs;
    // One entry per callback, in order; MeasureOutput searches it from the newest entry backwards.
    std::vector<Written> mWritten;
    // Written by the driver's thread, read by the one driving the clock.
    std::atomic<uint64_t> mCallbacks{0};
    std::atomic<bool> mResetWanted{false};
    int32_t mLastIndex = -1;
    // Kept from gRuns so the output mark differs from the three runs before.
    uint32_t mRun = 0;
    std::optional<sim::Cycles> mLastEntry;
    // The time record: the next position of this run, the last rate and time.
    uint64_t mNextPosition = 0;
    double mLastRate = 0;
    uint64_t mLastSystemTime = 0;

    // Judges one time record before OnPeriod advances mNextPosition, so the first record after
    // begin must carry position 0, the next mFrames, and so on. The rate-changed flag is required
    // when the rate moved since the last record. On the very first record it is allowed but not
    // required. mLastRate is not cleared by begin, so this rule runs across resets.
    void CheckTime(const ASIOTime& time)
    {
        const AsioTimeInfo& info = time.timeInfo;
        const bool rateChanged = mLastRate != 0 && info.sampleRate != mLastRate;
        const bool firstOfSession = mLastRate == 0;
        const bool flagsRight = info.flags == (kTimeFlags | (rateChanged ? kSampleRateChanged : 0)) ||
                                (firstOfSession && info.flags == (kTimeFlags | kSampleRateChanged));
        // The position and the system time arrive as hi/lo 32-bit halves and are joined into
        // 64-bit values.
        const uint64_t position = uint64_t(info.samplePosition.hi) << 32 | info.samplePosition.lo;
        const uint64_t systemTime = uint64_t(info.systemTime.hi) << 32 | info.systemTime.lo;
        if (!flagsRight || position != mNextPosition || systemTime < mLastSystemTime) {
            ++mReport->mTimeRecordFaults;
        }
        mLastRate = info.sampleRate;
        mLastSystemTime = systemTime;
    }

    // Does the work of one period for either callback, on the driver's thread. It counts the
    // period, checks the virtual gap since the last entry, reads inputs and writes outputs in the
    // half the index picks, and then may call outputReady.
    void OnPeriod(int32_t index)
    {
        TestHostReport& report = *mReport;
        // The wall time at which the event that woke the driver's thread was set; it is read only
        // when measuring.
        const int64_t woken = mPlan->mMeasure ? kernel::TakenEventSetWallNanos() : 0;
        if (mPlan->mMeasure) {
            report.mWakeToCallback.push_back(WallNanos() - woken);
        }
        const sim::Cycles entry = mClock->Now();
        if (mLastEntry && entry - *mLastEntry > kTimeOutCycles) {
            ++report.mTimeOuts;
        }
        mLastEntry = entry;
        // Takes the unit's frame counts once at entry, so both the input age and the mWritten
        // entry refer to the same instant.
        const sim::UnitStreamCounts unitCounts = mUnit->StreamCounts();
        if (report.mCallbacks == 0) {
            report.mFirstIndex = index;
        }
        // The report's count follows the atomic one that the clock-driving thread polls.
        report.mCallbacks = ++mCallbacks;
        mNextPosition += uint64_t(mFrames);
        // Only indices 0 and 1 are tallied. Any other value still counts as a repeat check and
        // fills half 1.
        if (index == 0 || index == 1) {
            ++report.mIndices[index];
        }
        if (index == mLastIndex) {
            ++report.mRepeats;
        }
        mLastIndex = index;
        const int32_t half = index == 0 ? 0 : 1;
        bool measured = false;
        for (const ASIOBufferInfo& info : mInfos) {
            auto* samples = static_cast<uint32_t*>(info.buffers[half]);
            if (info.isInput != ASIOFalse) {
                const uint32_t channel = BusInput(info.channelNum);
                mInputs[channel].Take(channel, samples, size_t(mFrames));
                // Measures only once per callback, from the first input whose first sample carries
                // its own channel, so silence or foreign data is skipped.
                if (!measured && mFrames > 0 && sim::PatternChannel(samples[0]) == channel) {
                    measured = true;
                    // The age of the half's first frame: record frames at entry minus the frame in
                    // the pattern, taken modulo 2^24. For example, 1000 recorded and a pattern
                    // frame of 912 gives 88.
                    report.mMeasuredInput = int64_t((unitCounts.mRecordFrames - sim::PatternFrame(samples[0])) & 0xFFFFFF);
                }
            } else {
                const uint32_t channel = BusOutput(info.channelNum);
                for (int32_t f = 0; f < mFrames; ++f) {
                    // Output frame numbers continue from mSent, so the unit's playback stays one
                    // unbroken pattern across callbacks.
                    samples[f] = sim::PatternSample(HostMark(mRun, channel), mSent + uint64_t(f));
                }
            }
        }
        // Records where this callback's first frame falls in the pattern and how far the unit had
        // played at entry, for MeasureOutput.
        mWritten.push_back({mSent, unitCounts.mPlaybackFrames});
        mSent += uint64_t(mFrames);
        if (mPlan->mBusyMicroseconds != 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(mPlan->mBusyMicroseconds);
            // Spins on wall time rather than sleeping, to stand for a host that keeps the callback
            // busy.
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        const uint32_t every = mPlan->mOutputReadyEvery;
        // Uses the callback count after this period's increment, so with every = 4 the 4th, 8th
        // and later callbacks call outputReady.
        if (every != 0 && report.mCallbacks % every == 0) {
            ++report.mOutputReadies;
            mDriver->outputReady();
            if (mPlan->mMeasure) {
                report.mWakeToOutputReady.push_back(WallNanos() - woken);
            }
        }
    }
};

// Set by Run for the length of a session and cleared at its end; the callbacks dereference it
// without a check.
Session* gSession = nullptr;

void BufferSwitch(int32_t index, ASIOBool)
{
    gSession->OnPeriod(index);
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool)
{
    // Counts and checks the time record, then does the same period work as BufferSwitch; it
    // returns no time record to the driver.
    ++gSession->mReport->mTimeInfoCallbacks;
    gSession->CheckTime(*time);
    gSession->OnPeriod(index);
    return nullptr;
}

void SampleRateDidChange(ASIOSampleRate) {}

int32_t AsioMessage(int32_t selector, int32_t, void*, double*)
{
    switch (selector) {
    // Tells the driver whether to use the time-info callback, as the plan chooses; selectors not
    // listed here get 0.
    case kAsioSupportsTimeInfo: return gSession->mPlan->mTimeInfo ? 1 : 0;
    case kAsioTimeInfoFollowUp: ++gSession->mReport->mFollowUps; return 1;
    case kAsioResetRequest:
        ++gSession->mReport->mResetRequests;
        // Only raises a flag: the main thread's loop in Run does the stop, dispose and restart.
        gSession->mResetWanted.store(true);
        return 1;
    default: return 0;
    }
}

ASIOCallbacks gCallbacks = {BufferSwitch, SampleRateDidChange, AsioMessage, BufferSwitchTimeInfo};

// Frames from the latest callback whose first written frame the unit has
// played to its playing it; -1 when none was found. The log's last sample is
// the unit's frame `playedFrames` - 1.
int64_t MeasureOutput(const Session& session, uint32_t mark, const std::vector<uint32_t>& log, uint64_t playedFrames)
{
    for (auto written = session.mWritten.rbegin(); written != session.mWritten.rend(); ++written) {
        const uint32_t wanted = sim::PatternSample(mark, written->mFrame);
        // Scans the capture from its end, so the latest occurrence of the wanted sample is used.
        for (size_t i = log.size(); i-- > 0;) {
            if (log[i] == wanted) {
                // Turns the log index into the unit's frame number. For example, with 5000 played,
                // a log of 1000 and a match at 990, at = 4990; entry played 4700 gives 290.
                const uint64_t at = playedFrames - (log.size() - i);
                return int64_t(at - written->mUnitPlayed);
            }
        }
    }
    return -1;
}

// Readable names for the device commands Print lists; unknown numbers give nullptr and print as
// the number alone.
const char* CommandName(uint32_t command)
{
    switch (command) {
    case protocol::CmdSetInputMonitor: return "input monitor";
    case protocol::CmdAsioGetInfo: return "info";
    case protocol::CmdAsioStart: return "start";
    case protocol::CmdAsioStop: return "stop";
    case protocol::CmdAsioCreateBuffers: return "create buffers";
    case protocol::CmdAsioDisposeBuffers: return "dispose buffers";
    case protocol::CmdAsioClose: return "close";
    case protocol::CmdAsioSetClockSource: return "set clock source";
    case protocol::CmdAsioGetClockStatus: return "clock status";
    case protocol::CmdAsioSetSampleRate: return "set sample rate";
    case protocol::CmdAsioOutputReady: return "output ready";
    case protocol::CmdAsioGetConstants: return "constants";
    default: return nullptr;
    }
}

} // namespace

AsioTestHost::AsioTestHost(kernel::Kernel& kernel, sim::Unit& unit) : mKernel(kernel), mUnit(unit) {}

TestHostReport AsioTestHost::Run(const TestHostPlan& plan)
{
    TestHostReport report;
    Session session;
    session.mPlan = &plan;
    session.mReport = &report;
    // Increments first, so the first run is 1.
    session.mRun = ++gRuns;
    report.mFreeRunning = plan.mFreeRunning;
    sim::VirtualClock& clock = mKernel.GetClock();
    session.mClock = &clock;
    session.mUnit = &mUnit;
    // Must be set before the driver can call back; it is cleared just before Run returns.
    gSession = &session;

    // Wraps the in-process transport so every device command the driver sends is counted, while
    // Run keeps a reference to read the counts after the process exits.
    auto counting = std::make_unique<CountingTransport>(std::make_unique<win32::InProcessTransport>(mKernel, plan.m32Bit));
    CountingTransport& commands = *counting;
    win32::UserProcess process(std::move(counting));
    process.SetClock(&clock);
    process.ApplyOsPriorities(plan.mApplyPriorities);
    // After the process: threads still running at the end are ended while it lives.
    std::optional<win32::LockStep> lockStep;
    lockStep.emplace(clock);
    if (!plan.mFreeRunning) {
        // The samples are judged gap-free only when the driver's thread takes its turns.
        process.SetLockStep(&*lockStep);
        process.KeepLockStep();
    }
    // Advances virtual time until the predicate holds or the limit passes, through the plain clock
    // when free-running, or else through the lock-step.
    const auto drive = [&](const std::function<bool()>& done, sim::Cycles limit) {
        return plan.mFreeRunning ? clock.RunUntil(done, limit) : lockStep->RunUntil(done, limit);
    };

    sim::UnitPlaybackStream::ChannelSamples played;
    uint64_t playedFrames = 0;
    // The session itself runs as the process's main thread; an early return ends it with the
    // failure already recorded.
    process.Run([&] {
        com::InProcServer server;
        if (com::FAILED(server.Load(plan.mLibrary))) {
            report.mFailure = "the driver library did not load";
            return;
        }
        report.mLoaded = true;
        IASIO* driver = nullptr;
        if (com::FAILED(server.CreateInstance(plan.mClassId, nullptr, plan.mClassId, reinterpret_cast<void**>(&driver)))) {
            report.mFailure = "no driver object";
            return;
        }
        report.mCreated = true;
        session.mDriver = driver;
        report.mInit = driver->init(nullptr) == ASIOTrue;
        char name[kNameBytes] = {};
        driver->getDriverName(name);
        report.mDriverName = name;
        char error[kErrorMessageBytes] = {};
        driver->getErrorMessage(error);
        report.mErrorText = error;
        // Releases the object and unloads the library only when the plan releases; an unload
        // failure is reported only if nothing failed before.
        const auto finish = [&] {
            if (!plan.mRelease) {
                return;
            }
            driver->Release();
            report.mUnloaded = server.Unload();
            if (!report.mUnloaded && report.mFailure.empty()) {
                report.mFailure = "the driver library could not unload";
            }
        };
        if (!report.mInit) {
            report.mFailure = "init failed: " + report.mErrorText;
            finish();
            return;
        }
        if (plan.mRate != 0) {
            if (driver->canSampleRate(plan.mRate) != ASE_OK || driver->setSampleRate(plan.mRate) != ASE_OK) {
                report.mFailure = "the rate was refused";
            }
            // The stream resynchronises at the new rate.
            drive([] { return false; }, sim::CyclesFromMilliseconds(500));
        }
        driver->getChannels(&report.mInputs, &report.mOutputs);
        if (plan.mInputs > report.mInputs || plan.mOutputs > report.mOutputs) {
            report.mFailure = "more channels than the driver has";
            finish();
            return;
        }
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t granularity = 0;
        driver->getBufferSize(&minimum, &maximum, &report.mBufferSize, &granularity);
        driver->getSampleRate(&report.mSampleRate);
        driver->getLatencies(&report.mInputLatency, &report.mOutputLatency);
        // Room for four clock sources; clockCount goes in as the capacity.
        ASIOClockSource clocks[4] = {};
        int32_t clockCount = 4;
        driver->getClockSources(clocks, &clockCount);
        // Asks the driver about each planned input channel, as a host does, and discards the
        // answers.
        for (int32_t i = 0; i < plan.mInputs; ++i) {
            ASIOChannelInfo info{};
            info.channel = i;
            info.isInput = ASIOTrue;
            driver->getChannelInfo(&info);
        }
        // Inputs first, then outputs, each numbered from 0, the order OnPeriod walks them in.
        for (int32_t i = 0; i < plan.mInputs; ++i) {
            session.mInfos.push_back(ASIOBufferInfo{ASIOTrue, i, {nullptr, nullptr}});
        }
        for (int32_t i = 0; i < plan.mOutputs; ++i) {
            session.mInfos.push_back(ASIOBufferInfo{ASIOFalse, i, {nullptr, nullptr}});
        }
        // Creates buffers and starts the stream; it is used for the first start and after each
        // reset. If start fails the buffers are disposed, but mAccepted stays true.
        const auto begin = [&] {
            session.mFrames = report.mBufferSize;
            session.mNextPosition = 0;
            if (driver->createBuffers(session.mInfos.data(), int32_t(session.mInfos.size()), report.mBufferSize,
                                      &gCallbacks) != ASE_OK) {
                report.mFailure = "createBuffers failed";
                return false;
            }
            session.mAccepted = true;
            if (driver->start() != ASE_OK) {
                report.mFailure = "start failed";
                driver->disposeBuffers();
                return false;
            }
            report.mThreadPriority = win32::OsPriorityName(process.LastOsPriority());
            return true;
        };
        // Discards what the unit played before this session, so the final capture holds only this
        // run.
        mUnit.TakePlaybackSamples();
        if (!begin()) {
            finish();
            return;
        }
        report.mStarted = true;
        // -1 asks for every input and values below -1 skip the monitor.
        if (plan.mMonitorInput >= -1) {
            ASIOInputMonitor monitor{plan.mMonitorInput, 0, plan.mMonitorGain, ASIOTrue, plan.mMonitorPan};
            if (driver->future(kAsioSetInputMonitor, &monitor) != ASE_SUCCESS) {
                report.mFailure = "the input monitor was refused";
            }
        }
        // A generous bound: every period well within its own length.
        const sim::Cycles limit = sim::CyclesFromMilliseconds(uint64_t(plan.mPeriods) * 60 + 2000);
        const sim::Cycles end = clock.Now() + limit;
        bool midwayDone = !plan.mMidway;
        while (session.mCallbacks.load() < plan.mPeriods && clock.Now() < end) {
            // With a midway hook the loop first stops at half the periods, runs the hook once, and
            // then continues to the full count.
            const uint64_t target = midwayDone ? plan.mPeriods : plan.mPeriods / 2;
            // A reset request also ends the wait, so the restart is not delayed to the target.
            drive([&] { return session.mCallbacks.load() >= target || session.mResetWanted.load(); }, end - clock.Now());
            if (!midwayDone && session.mCallbacks.load() >= target) {
                midwayDone = true;
                plan.mMidway();
            }
            if (session.mResetWanted.exchange(false)) {
                driver->stop();
                driver->disposeBuffers();
                // The buffer size may change across a reset, and begin takes the new one.
                driver->getBufferSize(&minimum, &maximum, &report.mBufferSize, &granularity);
                if (!begin()) {
                    break;
                }
            }
        }
        report.mPeriods = session.mCallbacks.load();
        // What the unit played so far, with its count of frames then: the
        // clock stands while this thread drives it.
        played = mUnit.TakePlaybackSamples();
        playedFrames = mUnit.StreamCounts().mPlaybackFrames;
        if (!plan.mRelease) {
            return;
        }
        driver->stop();
        driver->disposeBuffers();
        finish();
    });
    if (!plan.mRelease) {
        // The process ends with the driver's object still alive, as a host
        // that dies does: its threads are ended and its handles closed.
        lockStep.reset();
    }
    process.Exit();

    // A reset re-creates the buffers: one gap per channel and reset is the
    // stream's restart, not lost samples.
    bool gapFree = true;
    for (const auto& [channel, check] : session.mInputs) {
        report.mInputSamples += check.mSamples;
        report.mInputBreaks += check.mBreaks;
        // Each reset allows one break per input channel: two resets allow up to two breaks on a
        // channel.
        gapFree = gapFree && check.mBreaks <= report.mResetRequests;
    }
    bool outputsGapFree = true;
    for (const ASIOBufferInfo& info : session.mInfos) {
        if (session.mAccepted && info.isInput == ASIOFalse) {
            const uint32_t channel = BusOutput(info.channelNum);
            // Only the first output channel that yields a measurement sets it; later channels are
            // tried only while it stays -1.
            if (report.mMeasuredOutput < 0) {
                report.mMeasuredOutput = MeasureOutput(session, HostMark(session.mRun, channel), played[channel], playedFrames);
            }
            SignalCheck check;
            check.Take(HostMark(session.mRun, channel), played[channel].data(), played[channel].size());
            report.mOutputSamples += check.mSamples;
            report.mOutputBreaks += check.mBreaks;
            // Across a reset the unit plays the halves' old content while its
            // stream restarts: the output is checked for runs without one.
            outputsGapFree = outputsGapFree && (check.mBreaks == 0 || report.mResetRequests != 0);
        }
    }
    report.mRateClockRegister = mUnit.Register(kRateClockRegister);
    report.mMonitorRegister = mUnit.Register(kMonitorRegister);
    report.mDebugLines = process.DebugOutput().Lines();
    report.mCommands = commands.Commands();
    // Racing the bus, a late wake loses a half as on the platform: only a
    // run in lock-step must be gap-free.
    if (plan.mFreeRunning) {
        // Breaks are still counted and reported, but a free-running run is not failed for them.
        gapFree = outputsGapFree = true;
    }
    // Only a started session without an earlier failure is judged, and the first failed check
    // gives the failure text.
    if (report.mFailure.empty() && report.mStarted) {
        if (report.mPeriods < plan.mPeriods) {
            report.mFailure = "periods missing";
        } else if (!gapFree || (plan.mInputs > 0 && report.mInputSamples == 0)) {
            report.mFailure = "input samples not intact";
        } else if (plan.mOutputReadyEvery == 1 && plan.mOutputs > 0 &&
                   (!outputsGapFree || report.mOutputSamples == 0)) {
            report.mFailure = "output samples not intact";
        } else if (report.mTimeRecordFaults != 0) {
            report.mFailure = "time records not as given";
        }
    }
    gSession = nullptr;
    return report;
}

void AsioTestHost::Print(std::FILE* out, const TestHostReport& report)
{
    // Casts counts to unsigned long long to match %llu on every platform.
    const auto u = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    std::fprintf(out, "ASIO test host: driver \"%s\", %d inputs, %d outputs, %d frames a period at %.0f Hz\n",
                 report.mDriverName.c_str(), report.mInputs, report.mOutputs, report.mBufferSize, report.mSampleRate);
    // Skipped when the rate is unknown, which also keeps msPerFrame from dividing by zero.
    if (report.mSampleRate > 0) {
        const double msPerFrame = 1000.0 / report.mSampleRate;
        std::fprintf(out, "  latencies reported: input %d frames (%.2f ms), output %d frames (%.2f ms)", report.mInputLatency,
                     report.mInputLatency * msPerFrame, report.mOutputLatency, report.mOutputLatency * msPerFrame);
        const auto measured = [&](const char* what, int64_t frames) {
            if (frames < 0) {
                std::fprintf(out, "; %s not measured", what);
            } else {
                std::fprintf(out, "; %s measured %lld frames (%.2f ms)", what, static_cast<long long>(frames),
                             double(frames) * msPerFrame);
            }
        };
        measured("input", report.mMeasuredInput);
        measured("output", report.mMeasuredOutput);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  %llu periods, %llu callbacks (%llu with time info), indices 0/1: %llu/%llu, %llu repeats, %llu time-outs (> 75 ms)\n",
                 u(report.mPeriods), u(report.mCallbacks), u(report.mTimeInfoCallbacks), u(report.mIndices[0]),
                 u(report.mIndices[1]), u(report.mRepeats), u(report.mTimeOuts));
    if (report.mTimeInfoCallbacks != 0) {
        std::fprintf(out, "  time records: %llu of %llu not as given (flags, positions a period apart, system time)\n",
                     u(report.mTimeRecordFaults), u(report.mTimeInfoCallbacks));
    }
    uint64_t repeatWakes = 0;
    for (const std::string& line : report.mDebugLines) {
        // Counts every occurrence of the text, including several on one line.
        for (size_t at = line.find("repeat! "); at != std::string::npos; at = line.find("repeat! ", at + 1)) {
            ++repeatWakes;
        }
    }
    std::fprintf(out, "  %llu \"repeat! \" wakes%s, %llu reset requests, %llu output-ready calls\n", u(repeatWakes),
                 repeatWakes != 0 && report.mFirstIndex == 0
                     ? " (the first wake's is expected: its index 0 equals the driver's starting last index)"
                     : "",
                 u(report.mResetRequests), u(report.mOutputReadies));
    std::fprintf(out, "  inputs: %llu pattern samples, %llu breaks; outputs at the unit: %llu samples, %llu breaks\n",
                 u(report.mInputSamples), u(report.mInputBreaks), u(report.mOutputSamples), u(report.mOutputBreaks));
    std::fprintf(out, "  commands:");
    const char* separator = " ";
    // The map orders commands by number.
    for (const auto& [command, count] : report.mCommands) {
        const char* name = CommandName(command);
        std::fprintf(out, "%s%u%s%s x%llu", separator, command, name != nullptr ? " " : "", name != nullptr ? name : "",
                     u(count));
        separator = ", ";
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "  unit registers 0x228 = %08" PRIx32 ", 0x408 = %08" PRIx32 "; library unloaded: %s\n",
                 report.mRateClockRegister, report.mMonitorRegister, report.mUnloaded ? "yes" : "no");
    if (report.Passed()) {
        std::fprintf(out, "ASIO test host: passed%s\n",
                     report.mFreeRunning ? " (free-running: breaks are reported, not judged)" : "");
    } else {
        std::fprintf(out, "ASIO test host: FAILED: %s\n", report.mFailure.c_str());
    }
}

} // namespace asiohost
