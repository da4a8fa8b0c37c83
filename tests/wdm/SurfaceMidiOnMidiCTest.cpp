// The surface's MIDI on a streaming main unit reaches VexaWdm's "MidiC"
// capture pin as bytes whatever else uses the unit: no audio client, an ASIO
// host streaming, a direct-call client taking the surface's cable. Nothing of
// it is delivered under a spin lock of the period (Port Class's notify
// reports that to the verifier), and every run leaves the pools balanced.
#include "tests/wdm/WdmMachine.h"

#include "rig/directcall/DirectCallClient.h"
#include "rig/host/AsioHostSession.h"
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/NativeSurfaceIds.h"
#include "platform/portcls/TestMidiPins.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "protocol/SettingsBlock.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr uint16_t kPlay = 0x0C;
constexpr uint8_t kPlayNote = 0x5E;
constexpr uint32_t kSurfaceCable = 4;
// Longer than a scan at the default period.
const sim::Cycles kHold = sim::CyclesFromMilliseconds(20);

enum class Client { None, AsioHost, DirectCall };

const char* NameOf(Client client)
{
    switch (client) {
    case Client::AsioHost: return "AsioHostStreaming";
    case Client::DirectCall: return "DirectCallClientTakingTheSurfaceCable";
    default: return "NoAudioClient";
    }
}

// A main unit streaming with VexaWdm on its child and the "MidiC" capture pin running.
class SurfaceOnMidiC {
public:
    SurfaceOnMidiC() : mUnit(sim::MainUnitIdentity(wdmtest::kMainGuid)) {}

    bool Plug(uint32_t controlProtocol)
    {
        if (mMachine.mMachine.PlugUnit(mUnit) == nullptr || mMachine.Device(mUnit) == nullptr) {
            return false;
        }
        mMachine.SetParameter(mUnit, offsetof(protocol::SettingsBlock, mControlProtocol), controlProtocol);
        mCapture = mPins.Open(mMachine.Child(mUnit), u"MidiC", true);
        mRender = mPins.Open(mMachine.Child(mUnit), u"MidiC", false);
        mPins.SetState(mCapture, portcls::KSSTATE_RUN);
        mPins.SetState(mRender, portcls::KSSTATE_RUN);
        return mCapture >= 0 && mRender >= 0 && AwaitStreaming();
    }

    // The stream moving buffers again: the surface is scanned once a buffer.
    bool AwaitStreaming()
    {
        windows::VexaDevice* device = mMachine.Device(mUnit);
        return Clock().RunUntil([&] { return !device->IsStreamBroken() && device->SyncState() == 2; },
                                3 * sim::kCyclesPerSecond);
    }

    sim::VirtualClock& Clock() { return mMachine.mMachine.Clock(); }

    // What the capture pin took since the last call.
    std::vector<uint8_t> TakeCaptured()
    {
        const std::vector<uint8_t>& all = mPins.Captured(mCapture);
        std::vector<uint8_t> fresh(all.begin() + std::ptrdiff_t(mSeen), all.end());
        mSeen = all.size();
        return fresh;
    }

    // Runs `step` while the client streams or listens; the ASIO host runs it
    // in its own process between two of its periods.
    void WithClient(Client client, const std::function<void()>& step)
    {
        if (client == Client::AsioHost) {
            const std::u16string path = win32::UserPathOf(mMachine.Device(mUnit)->DeviceInterfaceLink());
            win32::UserProcess host(mMachine.mMachine.Kernel());
            host.Run([&] {
                asiohost::AsioHostSession session(path);
                ASSERT_TRUE(session.Begin({{0, 1}, {0, 1}, 100}));
                ASSERT_TRUE(AwaitPeriods(session, 1));
                step();
                ASSERT_TRUE(AwaitPeriods(session, 2));
                EXPECT_TRUE(session.End());
            });
            host.Exit();
            return;
        }
        if (client == Client::DirectCall) {
            directcall::DirectCallClient direct(mMachine.mMachine.Kernel());
            ASSERT_TRUE(direct.Attach(mMachine.mMachine.UnitDevice(mUnit)));
            directcall::ClientPlan plan;
            plan.mOutputs = {};
            plan.mInputs = {};
            plan.mMidiInCables = 1u << kSurfaceCable;
            ASSERT_TRUE(direct.Open(plan));
            direct.Start(protocol::kStartMidi);
            // Its start refreshes the enables and the channel tables.
            ASSERT_TRUE(AwaitStreaming());
            step();
            // Packets {cable << 4, b1, b2, b3}.
            const std::vector<std::array<uint8_t, 4>> heard = {{kSurfaceCable << 4, 0x90, kPlayNote, 0x7F},
                                                               {kSurfaceCable << 4, 0x90, kPlayNote, 0x00}};
            EXPECT_EQ(direct.MidiIn(), heard) << "the direct-call client hears the surface too";
            direct.Stop(protocol::kStartMidi);
            direct.Close();
            direct.Release();
            return;
        }
        step();
    }

    // The pins closed and the unit removed: true when no verifier message came and the pools balance.
    ::testing::AssertionResult RemoveClean()
    {
        mPins.CloseAll();
        mMachine.mMachine.UnplugUnit(mUnit);
        if (!mMachine.mVerifier.mMessages.empty()) {
            return ::testing::AssertionFailure() << "verifier: " << mMachine.mVerifier.mMessages.front();
        }
        return mMachine.UnloadBalanced() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "pools";
    }

    void PressAndRelease(uint16_t code)
    {
        coretest::PressButton(mUnit, code);
        Clock().RunFor(kHold);
        coretest::ReleaseButton(mUnit, code);
        Clock().RunFor(kHold);
    }

    void Write(const std::vector<uint8_t>& bytes)
    {
        mPins.Write(mRender, bytes);
        Clock().RunFor(kHold);
    }

private:
    bool AwaitPeriods(asiohost::AsioHostSession& session, int periods)
    {
        for (int waits = 0; periods > 0 && waits < 50; ++waits) {
            if (session.WaitForPeriod()) {
                session.OutputReady();
                --periods;
            }
        }
        return periods == 0;
    }

    wdmtest::WdmMachine mMachine;
    sim::Unit mUnit;
    portcls::TestMidiPins mPins;
    int mCapture = -1;
    int mRender = -1;
    size_t mSeen = 0;
};

class SurfacePressOnMidiC : public testing::TestWithParam<Client> {};

TEST_P(SurfacePressOnMidiC, PlayReachesTheCapturePinAsNoteOnThenNoteOff)
{
    SurfaceOnMidiC rig;
    ASSERT_TRUE(rig.Plug(protocol::kProtocolMackie));
    rig.TakeCaptured();
    std::vector<uint8_t> captured;
    rig.WithClient(GetParam(), [&] {
        rig.PressAndRelease(kPlay);
        captured = rig.TakeCaptured();
    });
    EXPECT_EQ(captured, (std::vector<uint8_t>{0x90, kPlayNote, 0x7F, 0x90, kPlayNote, 0x00}));
    EXPECT_TRUE(rig.RemoveClean());
}

INSTANTIATE_TEST_SUITE_P(Clients, SurfacePressOnMidiC, testing::Values(Client::None, Client::AsioHost, Client::DirectCall),
                         [](const testing::TestParamInfo<Client>& info) { return NameOf(info.param); });

struct HostRequest {
    const char* mName;
    uint32_t mProtocol;
    std::vector<uint8_t> mRequest;
    std::vector<uint8_t> mAnswer;
};

std::vector<uint8_t> VersionReply()
{
    return {std::begin(core::kHostVersionReply), std::end(core::kHostVersionReply)};
}

class HostRequestOnMidiC : public testing::TestWithParam<HostRequest> {};

TEST_P(HostRequestOnMidiC, TheAnswerReachesTheCapturePin)
{
    const HostRequest& request = GetParam();
    SurfaceOnMidiC rig;
    ASSERT_TRUE(rig.Plug(request.mProtocol));
    rig.TakeCaptured();
    rig.Write(request.mRequest);
    EXPECT_EQ(rig.TakeCaptured(), request.mAnswer);
    EXPECT_TRUE(rig.RemoveClean());
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, HostRequestOnMidiC,
    testing::Values(HostRequest{"NativeIdentityRequest", protocol::kProtocolNative, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7},
                                {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x10, 0x00, 0x01, 0x00, 0x30, 0x31, 0x32, 0x30, 0xF7}},
                    HostRequest{"MackieVersionRequest", protocol::kProtocolMackie,
                                {0xF0, 0x00, 0x00, 0x66, 0x14, 0x1A, 0x00, 0xF7}, VersionReply()},
                    HostRequest{"HuiPing", protocol::kProtocolHui, {0x90, 0x00, 0x00}, {0x90, 0x00, 0x7F}}),
    [](const testing::TestParamInfo<HostRequest>& info) { return info.param.mName; });

} // namespace
