// The driver interface's calls: answers, the commands they send and what
// later answers show of them.
#include "tests/asio/support/DriverFixture.h"

#include "platform/win32/DebugOutput.h"
#include "protocol/DeviceCommands.h"

#include <cstring>

using namespace asio;
using namespace asiotest;
using clienttest::Fault;

namespace {

// A fixture that adds nothing to DriverFixture; its tests work on mDriver, mUnit, the script of
// unit answers and the host's record.
class Methods : public DriverFixture {};

// Copies four bytes at offset in host byte order. A reply too short to hold them yields 0 rather
// than a read past its end.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    if (bytes.size() >= offset + 4) {
        std::memcpy(&value, bytes.data() + offset, 4);
    }
    return value;
}

// The first case scripts the magic init expects, so init succeeds with 10 inputs and 4 outputs.
// The second scripts a different magic, so init fails and the counts come out 18 and 18. The error
// text differs in each case.
TEST_F(Methods, InitTakesTheInfoOrReportsItsFailure)
{
    struct Case {
        uint32_t mMagic;
        ASIOBool mAnswer;
        int32_t mInputs;
        int32_t mOutputs;
        const char* mError;
    };
    for (const Case& c : {Case{protocol::kAsioMagic, ASIOTrue, 10, 4, "Tarro Create fails"},
                          Case{0x61064, ASIOFalse, 18, 18, "Error during Tarro ASIO Init"}}) {
        // The old object is released first, and the magic is changed before Create, so creation
        // and init of the new object both see the scripted answer.
        ReleaseAll();
        Script().mInfo.mMagic = c.mMagic;
        mDriver = Create();
        In([&] {
            EXPECT_EQ(mDriver->init(nullptr), c.mAnswer);
            int32_t inputs = 0;
            int32_t outputs = 0;
            EXPECT_EQ(mDriver->getChannels(&inputs, &outputs), ASE_OK);
            EXPECT_EQ(inputs, c.mInputs);
            EXPECT_EQ(outputs, c.mOutputs);
            char text[kErrorMessageBytes];
            mDriver->getErrorMessage(text);
            EXPECT_STREQ(text, c.mError);
        });
        // Whatever init answers, the first word of the last GetInfo input is 24.
        EXPECT_EQ(U32At(LastInput(protocol::CmdAsioGetInfo), 0), 24u);
    }
}

// getBufferSize sends GetInfo on every call instead of keeping an earlier answer, so two calls
// give two commands. With 512 scripted, minimum, maximum and preferred are all 512 and the
// granularity is 0.
TEST_F(Methods, GetBufferSizeAsksEveryTimeAndKeepsTheOldSizeOnAFailure)
{
    In([&] {
        mDriver->init(nullptr);
        int32_t sizes[4];
        Script().mInfo.mBufferFrames = 512;
        TakeAsioCommands();
        EXPECT_EQ(mDriver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
        EXPECT_EQ(mDriver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
        EXPECT_EQ(TakeAsioCommands(), (std::vector<uint32_t>{protocol::CmdAsioGetInfo, protocol::CmdAsioGetInfo}));
        EXPECT_EQ(sizes[0], 512);
        EXPECT_EQ(sizes[1], 512);
        EXPECT_EQ(sizes[2], 512);
        EXPECT_EQ(sizes[3], 0);
        // A default Fault on GetInfo still lets the call answer ASE_OK. The preferred size keeps
        // its earlier 512, and the failure shows only in the error text.
        mMachine.Unit(mUnit).mFaults[protocol::CmdAsioGetInfo] = Fault{};
        EXPECT_EQ(mDriver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
        EXPECT_EQ(sizes[2], 512);
        char text[kErrorMessageBytes];
        mDriver->getErrorMessage(text);
        EXPECT_STREQ(text, "Error during Tarro ASIO getBufferSize");
    });
}

// Only the output latency moves with the rate: 308 at 44100 and 48000, 319 at 96000. The input
// latency stays 286 in every case.
TEST_F(Methods, LatenciesFollowTheBufferAndTheRate)
{
    struct Case {
        uint32_t mRate;
        int32_t mInput;
        int32_t mOutput;
    };
    for (const Case& c : {Case{48000, 286, 308}, Case{96000, 286, 319}, Case{44100, 286, 308}}) {
        Script().mClock.mSampleRate = c.mRate;
        In([&] {
            mDriver->init(nullptr);
            double rate = 0;
            // The rate is read before the latencies in each case.
            mDriver->getSampleRate(&rate);
            int32_t input = 0;
            int32_t output = 0;
            EXPECT_EQ(mDriver->getLatencies(&input, &output), ASE_OK);
            EXPECT_EQ(input, c.mInput) << c.mRate;
            EXPECT_EQ(output, c.mOutput) << c.mRate;
        });
    }
}

// With a non-zero clock code, the reported rate is snapped to a standard rate. For example, code 1
// with 67999 gives 48000 and with 45999 gives 44100, code 3 with 91999 gives 88200, and code 4
// with 200000 gives 96000. With code 0, a reported 96000 replaces the host's 1, but a reported
// 47000 leaves the host's own 32000 in place.
TEST_F(Methods, GetSampleRateRoundsOnlyWithAClockCode)
{
    struct Case {
        uint32_t mClock;
        uint32_t mReported;
        double mHostValue;
        double mAnswer;
    };
    for (const Case& c : {Case{1, 67999, 0, 48000}, Case{1, 45999, 0, 44100}, Case{3, 91999, 0, 88200},
                          Case{4, 200000, 0, 96000}, Case{0, 96000, 1, 96000}, Case{0, 47000, 32000, 32000}}) {
        // The clock script is set as the clock code, the reported rate and a third field of 0.
        Script().mClock = {c.mClock, c.mReported, 0};
        In([&] {
            double rate = c.mHostValue;
            EXPECT_EQ(mDriver->getSampleRate(&rate), ASE_OK);
            EXPECT_EQ(rate, c.mAnswer) << c.mClock << " " << c.mReported;
        });
    }
}

// mSetRates records only the rates that reached the unit. On clock code 1, 48000 is sent, while
// 47000 is refused with ASE_NoClock and nothing is sent. On code 2, a real rate answers
// ASE_InvalidMode and a rate of 0 answers ASE_NoClock.
TEST_F(Methods, SetSampleRateSendsOnlyOnTheInternalClock)
{
    struct Case {
        uint32_t mClock;
        double mRate;
        ASIOError mAnswer;
        bool mSent;
    };
    for (const Case& c : {Case{1, 48000, ASE_OK, true}, Case{1, 47000, ASE_NoClock, false},
                          Case{2, 48000, ASE_InvalidMode, false}, Case{2, 0, ASE_NoClock, false}}) {
        Script().mClock = {c.mClock, 44100, 0};
        Script().mSetRates.clear();
        EXPECT_EQ(In([&] { return mDriver->setSampleRate(c.mRate); }), c.mAnswer) << c.mClock << " " << c.mRate;
        EXPECT_EQ(Script().mSetRates, c.mSent ? std::vector<uint32_t>{uint32_t(c.mRate)} : std::vector<uint32_t>{});
    }
}

// A count of 0 going in returns 0 sources; a count of 6 returns the four sources. Under clock code
// 4, index 2 is marked current, and choosing index 2 sends code 4 to the unit. Index 4 and index
// -1 lie outside the four sources and are refused without sending anything.
TEST_F(Methods, ClockSourcesAreListedThenChosenByIndex)
{
    In([&] {
        // Nothing listed yet: nothing to choose from.
        EXPECT_EQ(mDriver->setClockSource(0), ASE_InvalidParameter);
        Script().mClock = {4, 48000, 0};
        ASIOClockSource clocks[6] = {};
        int32_t count = 0;
        EXPECT_EQ(mDriver->getClockSources(clocks, &count), ASE_OK);
        EXPECT_EQ(count, 0);
        count = 6;
        EXPECT_EQ(mDriver->getClockSources(clocks, &count), ASE_OK);
        ASSERT_EQ(count, 4);
        const char* names[] = {"Internal", "Word Clock In", "ADAT Optical", "S/PDIF"};
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(clocks[i].index, i);
            EXPECT_EQ(clocks[i].associatedChannel, -1);
            EXPECT_EQ(clocks[i].associatedGroup, -1);
            EXPECT_STREQ(clocks[i].name, names[i]);
            EXPECT_EQ(clocks[i].isCurrentSource, i == 2 ? ASIOTrue : ASIOFalse);
        }
        EXPECT_EQ(mDriver->setClockSource(2), ASE_OK);
        EXPECT_EQ(mDriver->setClockSource(4), ASE_InvalidParameter);
        EXPECT_EQ(mDriver->setClockSource(-1), ASE_InvalidParameter);
        EXPECT_EQ(Script().mSetClocks, std::vector<uint32_t>{4});
        // A count of 0 keeps the list as it was.
        count = 0;
        mDriver->getClockSources(clocks, &count);
        EXPECT_EQ(mDriver->setClockSource(3), ASE_OK);
        // The clock line has no end of its own.
        win32::OutputDebugStringA("\n");
    });
    // The chosen source's name appears in the debug output.
    EXPECT_NE(DebugText().find("clk=ADAT"), std::string::npos);
}

// Inputs 0 to 7 are Analog 1 to 8, and inputs 8 and 9 are S/PDIF L and R. Outputs run Analog 1,
// Analog 2, S/PDIF L, S/PDIF R, so output 3 is S/PDIF R. Channels past each table, and negative
// ones, are refused. Every named channel reports 32-bit little-endian samples and is active.
TEST_F(Methods, ChannelInfoNamesOnlyTheChannelsOfTheTable)
{
    struct Case {
        bool mInput;
        int32_t mChannel;
        ASIOError mAnswer;
        const char* mName;
    };
    const Case cases[] = {
        {true, 0, ASE_OK, "Analog 1"},  {true, 7, ASE_OK, "Analog 8"},  {true, 8, ASE_OK, "S/PDIF L"},
        {true, 9, ASE_OK, "S/PDIF R"},  {true, 10, ASE_InvalidParameter, ""}, {true, -1, ASE_InvalidParameter, ""},
        {false, 1, ASE_OK, "Analog 2"}, {false, 3, ASE_OK, "S/PDIF R"}, {false, 4, ASE_InvalidParameter, ""},
    };
    In([&] {
        mDriver->init(nullptr);
        for (const Case& c : cases) {
            ASIOChannelInfo info{};
            info.channel = c.mChannel;
            info.isInput = c.mInput ? ASIOTrue : ASIOFalse;
            EXPECT_EQ(mDriver->getChannelInfo(&info), c.mAnswer) << c.mInput << " " << c.mChannel;
            if (c.mAnswer == ASE_OK) {
                EXPECT_STREQ(info.name, c.mName);
                EXPECT_EQ(info.type, ASIOSTInt32LSB);
                EXPECT_EQ(info.isActive, ASIOTrue);
            }
        }
    });
}

// With magic 0, init fails and the counts keep their starting values (18 and 18 in the init test).
// Channel 12 lies inside those counts but past the ten-name input table, so it is still refused,
// while channel 0 answers.
TEST_F(Methods, ChannelInfoPastTheTableWhileTheStartCountsStand)
{
    Script().mInfo.mMagic = 0;
    ReleaseAll();
    mDriver = Create();
    In([&] {
        mDriver->init(nullptr);
        ASIOChannelInfo info{};
        info.channel = 12;
        info.isInput = ASIOTrue;
        EXPECT_EQ(mDriver->getChannelInfo(&info), ASE_InvalidParameter);
        // The start width: 4-byte samples.
        info.channel = 0;
        EXPECT_EQ(mDriver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    });
}

// Each request is refused before anything reaches the unit. The requests are 11 inputs (one more
// than 10, with 9 twice), input 10, output 4, input -1, and no callbacks. In each, the first
// buffer pointer stays null and no command is sent.
TEST_F(Methods, CreateBuffersRefusesBadRequestsBeforeSendingAnything)
{
    In([&] { mDriver->init(nullptr); });
    TakeAsioCommands();
    struct Case {
        const char* mWhat;
        std::vector<ASIOBufferInfo> mInfos;
        bool mCallbacks;
    };
    const std::vector<Case> cases = {
        {"11 inputs", Channels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, {}), true},
        {"input 10", Channels({10}, {}), true},
        {"output 4", Channels({}, {4}), true},
        {"input -1", Channels({-1}, {}), true},
        {"no callbacks", Channels({0}, {0}), false},
    };
    // Each case is taken by value because createBuffers writes into the infos, which a const case
    // could not hand over, and each attempt then starts from clean infos.
    for (Case c : cases) {
        EXPECT_EQ(In([&] {
            return mDriver->createBuffers(c.mInfos.data(), int32_t(c.mInfos.size()), 256, c.mCallbacks ? &gCallbacks : nullptr);
        }),
                  ASE_InvalidParameter)
            << c.mWhat;
        EXPECT_EQ(c.mInfos[0].buffers[0], nullptr) << c.mWhat;
    }
    EXPECT_TRUE(TakeAsioCommands().empty());
}

// The host lists inputs and outputs mixed together. The request keeps the host's order within each
// direction: host inputs 9, 0 and 8 go out as bus channels 17, 0 and 16, and host outputs 3 and 0
// as 17 and 0.
TEST_F(Methods, CreateBuffersSendsTheRequestInTheHostsOrderAndHandsOutTheHalves)
{
    auto infos = Channels({}, {});
    infos = {{ASIOTrue, 9, {}}, {ASIOFalse, 3, {}}, {ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}, {ASIOTrue, 8, {}}};
    ASSERT_EQ(CreateBuffers(infos, 128), ASE_OK);
    const std::vector<uint8_t> request = LastInput(protocol::CmdAsioCreateBuffers);
    ASSERT_EQ(request.size(), sizeof(protocol::AsioBufferRequest64));
    protocol::AsioBufferRequest64 sent;
    std::memcpy(&sent, request.data(), sizeof sent);
    EXPECT_EQ(sent.mSampleWidth, 24u);
    EXPECT_EQ(sent.mBufferFrames, 128u);
    EXPECT_EQ(sent.mReserved, 0u);
    ASSERT_EQ(sent.mInputCount, 3u);
    EXPECT_EQ(sent.mInputChannels[0], 17u);
    EXPECT_EQ(sent.mInputChannels[1], 0u);
    EXPECT_EQ(sent.mInputChannels[2], 16u);
    ASSERT_EQ(sent.mOutputCount, 2u);
    EXPECT_EQ(sent.mOutputChannels[0], 17u);
    EXPECT_EQ(sent.mOutputChannels[1], 0u);
    // Each info gets both halves of the script's buffer for its direction and bus channel, half 0
    // in buffers[0] and half 1 in buffers[1].
    EXPECT_EQ(infos[0].buffers[0], Script().Half(true, 17, 0));
    EXPECT_EQ(infos[0].buffers[1], Script().Half(true, 17, 1));
    EXPECT_EQ(infos[1].buffers[1], Script().Half(false, 17, 1));
    EXPECT_EQ(infos[2].buffers[0], Script().Half(true, 0, 0));
    EXPECT_EQ(infos[3].buffers[0], Script().Half(false, 0, 0));
    EXPECT_EQ(infos[4].buffers[1], Script().Half(true, 16, 1));
    // The host accepted time info: selector 10 follows.
    EXPECT_EQ(mHost.mMessages, (std::vector<int32_t>{kAsioSupportsTimeInfo, kAsioTimeInfoFollowUp}));
}

// A CreateBuffers reply cut short makes createBuffers answer ASE_HWMalfunction, hand out no
// pointer and send the host no message.
TEST_F(Methods, AShortCreateBuffersReplyHandsOutNothing)
{
    mMachine.Unit(mUnit).mFaults[protocol::CmdAsioCreateBuffers] = Fault{Fault::Kind::Short, 544, 1};
    auto infos = Channels({0}, {0});
    EXPECT_EQ(CreateBuffers(infos), ASE_HWMalfunction);
    EXPECT_EQ(infos[0].buffers[0], nullptr);
    EXPECT_TRUE(mHost.mMessages.empty());
    // Nothing was kept: start still finds no buffers, and a new request works.
    EXPECT_EQ(In([&] { return mDriver->start(); }), ASE_InvalidMode);
    EXPECT_EQ(CreateBuffers(infos), ASE_OK);
}

// A second createBuffers on the same object, and one from a second object in the same process, are
// both refused with ASE_InvalidMode and never send CreateBuffers.
TEST_F(Methods, OneSetOfBuffersPerProcess)
{
    auto infos = Channels({0}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    TakeAsioCommands();
    EXPECT_EQ(CreateBuffers(infos), ASE_InvalidMode);
    tarroasio::TarroAsio* second = Create();
    EXPECT_EQ(In([&] {
        second->init(nullptr);
        return second->createBuffers(infos.data(), 2, 256, &gCallbacks);
    }),
              ASE_InvalidMode);
    std::vector<uint32_t> commands = TakeAsioCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), protocol::CmdAsioCreateBuffers), 0);
    // Once the first gives them back the second may have them.
    EXPECT_EQ(In([&] { return mDriver->disposeBuffers(); }), ASE_OK);
    EXPECT_EQ(In([&] { return second->createBuffers(infos.data(), 2, 256, &gCallbacks); }), ASE_OK);
    // The object that now holds the buffers also takes over the process's instance pointer.
    EXPECT_EQ(tarroasio::gAsioInstance.load(), second);
}

// Before buffers exist, start, stop and dispose all answer ASE_InvalidMode; stop does the same
// before a start. A second start or a second stop is refused too, so only one Start command goes
// out.
TEST_F(Methods, StartAndStopRefuseOutOfOrder)
{
    In([&] {
        EXPECT_EQ(mDriver->start(), ASE_InvalidMode);
        EXPECT_EQ(mDriver->stop(), ASE_InvalidMode);
        EXPECT_EQ(mDriver->disposeBuffers(), ASE_InvalidMode);
    });
    auto infos = Channels({0}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    In([&] {
        EXPECT_EQ(mDriver->stop(), ASE_InvalidMode);
        TakeAsioCommands();
        EXPECT_EQ(mDriver->start(), ASE_OK);
        EXPECT_EQ(mDriver->start(), ASE_InvalidMode);
        EXPECT_EQ(TakeAsioCommands(), std::vector<uint32_t>{protocol::CmdAsioStart});
        EXPECT_EQ(mDriver->stop(), ASE_OK);
        EXPECT_EQ(mDriver->stop(), ASE_InvalidMode);
    });
    // Stopping closes the worker thread's handle, and the thread's creation was logged.
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
    EXPECT_NE(DebugText().find("Thread is created"), std::string::npos);
}

// There are three ways start can fail: the Start command fails outright, and only Start was sent;
// its reply is short; or no thread can be created. In the last two cases Stop follows Start. Each
// answers ASE_HWMalfunction, leaves stop answering ASE_InvalidMode and leaves no thread running.
TEST_F(Methods, AFailedStartLeavesNothingBehind)
{
    struct Case {
        const char* mWhat;
        std::function<void()> mInject;
        std::vector<uint32_t> mSent;
    };
    const std::vector<Case> cases = {
        {"257 fails", [&] { mMachine.Unit(mUnit).mFaults[protocol::CmdAsioStart] = Fault{Fault::Kind::Fail, 0, 1}; },
         {protocol::CmdAsioStart}},
        {"257 short", [&] { mMachine.Unit(mUnit).mFaults[protocol::CmdAsioStart] = Fault{Fault::Kind::Short, 4, 1}; },
         {protocol::CmdAsioStart, protocol::CmdAsioStop}},
        {"no thread", [&] { mProcess.RefuseThreads(1); }, {protocol::CmdAsioStart, protocol::CmdAsioStop}},
    };
    auto infos = Channels({0}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    for (const Case& c : cases) {
        c.mInject();
        TakeAsioCommands();
        EXPECT_EQ(In([&] { return mDriver->start(); }), ASE_HWMalfunction) << c.mWhat;
        EXPECT_EQ(TakeAsioCommands(), c.mSent) << c.mWhat;
        EXPECT_EQ(In([&] { return mDriver->stop(); }), ASE_InvalidMode) << c.mWhat;
        EXPECT_EQ(mProcess.Threads().Running(), 0u) << c.mWhat;
    }
    // And a start after them runs.
    EXPECT_EQ(In([&] { return mDriver->start(); }), ASE_OK);
}

// Disposing while running sends Stop before DisposeBuffers and ends the thread. The buffers are
// then gone, so start answers ASE_InvalidMode.
TEST_F(Methods, DisposeWhileRunningStopsFirst)
{
    auto infos = Channels({0}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    ASSERT_EQ(In([&] { return mDriver->start(); }), ASE_OK);
    TakeAsioCommands();
    EXPECT_EQ(In([&] { return mDriver->disposeBuffers(); }), ASE_OK);
    EXPECT_EQ(TakeAsioCommands(), (std::vector<uint32_t>{protocol::CmdAsioStop, protocol::CmdAsioDisposeBuffers}));
    EXPECT_EQ(mProcess.Threads().Running(), 0u);
    EXPECT_EQ(In([&] { return mDriver->start(); }), ASE_InvalidMode);
}

// The monitor's input counts among the requested inputs, host 0 and host 9. So 1 names host 9,
// sent as bus channel 17, and -1 names both, sent as 0 and 17. Both 2 and -2 are refused and send
// nothing. Gain and pan pass through unchanged, and ASIOTrue goes out as state 1.
TEST_F(Methods, TheInputMonitorNamesOnlyRequestedInputs)
{
    auto infos = Channels({0, 9}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    struct Case {
        int32_t mInput;
        ASIOError mAnswer;
        std::vector<uint32_t> mChannels;
    };
    for (const Case& c : {Case{1, ASE_SUCCESS, {17}}, Case{-1, ASE_SUCCESS, {0, 17}}, Case{2, ASE_InvalidParameter, {}},
                          Case{-2, ASE_InvalidParameter, {}}}) {
        Script().mMonitors.clear();
        // The fields are input, output 0, gain, state ASIOTrue and pan.
        ASIOInputMonitor monitor{c.mInput, 0, 0x20000000, ASIOTrue, 0x7FFFFFFF};
        EXPECT_EQ(In([&] { return mDriver->future(kAsioSetInputMonitor, &monitor); }), c.mAnswer) << c.mInput;
        std::vector<uint32_t> channels;
        for (const protocol::InputMonitorRequest& request : Script().mMonitors) {
            channels.push_back(request.mInput);
            EXPECT_EQ(request.mState, 1u);
            EXPECT_EQ(request.mGain, 0x20000000u);
            EXPECT_EQ(request.mPan, 0x7FFFFFFFu);
        }
        EXPECT_EQ(channels, c.mChannels) << c.mInput;
    }
    // A null monitor is refused as well.
    EXPECT_EQ(In([&] { return mDriver->future(kAsioSetInputMonitor, nullptr); }), ASE_InvalidParameter);
    EXPECT_NE(DebugText().find("InputMon input=1, output=0, gain=20000000, state=t, pan=7fffffff"), std::string::npos);
}

// Enabling and disabling time code, input monitoring and time info all answer ASE_SUCCESS;
// selectors 4 and 0 answer ASE_NotPresent.
TEST_F(Methods, FutureSelectors)
{
    struct Case {
        int32_t mSelector;
        ASIOError mAnswer;
    };
    for (const Case& c : {Case{kAsioEnableTimeCodeRead, ASE_SUCCESS}, Case{kAsioDisableTimeCodeRead, ASE_SUCCESS},
                          Case{kAsioCanInputMonitor, ASE_SUCCESS}, Case{kAsioCanTimeInfo, ASE_SUCCESS},
                          Case{4, ASE_NotPresent}, Case{0, ASE_NotPresent}}) {
        EXPECT_EQ(In([&] { return mDriver->future(c.mSelector, nullptr); }), c.mAnswer) << c.mSelector;
    }
    EXPECT_NE(DebugText().find("kAsioCanTimeInfo supported"), std::string::npos);
}

// The window handed to init becomes the parent of the one shell request. The request opens
// rundll32.exe with the applet's path, uses no working directory and shows the window normally.
TEST_F(Methods, ControlPanelAsksTheShellToRunTheApplet)
{
    int window = 0;
    In([&] {
        mDriver->init(&window);
        EXPECT_EQ(mDriver->controlPanel(), ASE_OK);
    });
    const std::vector<win32::ShellRequest> requests = mProcess.ShellRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mOperation, "open");
    EXPECT_EQ(requests[0].mFile, "rundll32.exe");
    EXPECT_EQ(requests[0].mParameters, "shell32.dll,Control_RunDLL C:\\Windows\\System32\\Vexacp.cpl");
    EXPECT_EQ(requests[0].mDirectory, "");
    EXPECT_EQ(requests[0].mShow, win32::SW_SHOWNORMAL);
    EXPECT_EQ(static_cast<void*>(requests[0].mParent), &window);
}

// outputReady answers ASE_OK even when the unit fails the command, and both calls reach the unit.
TEST_F(Methods, OutputReadyAlwaysSends)
{
    In([&] {
        EXPECT_EQ(mDriver->outputReady(), ASE_OK);
        mMachine.Unit(mUnit).mFaults[protocol::CmdAsioOutputReady] = Fault{};
        EXPECT_EQ(mDriver->outputReady(), ASE_OK);
    });
    EXPECT_EQ(TakeAsioCommands(), (std::vector<uint32_t>{protocol::CmdAsioOutputReady, protocol::CmdAsioOutputReady}));
}

} // namespace
