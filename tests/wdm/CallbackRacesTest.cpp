// The bus driver's period callbacks on a thread of their own, at
// DISPATCH_LEVEL, while the audio stack opens, runs and closes pins and the
// audio child is removed: no callback reaches a stream, miniport or holder
// that has gone (AddressSanitizer watches the sanitizer build).
#include "tests/wdm/WdmMachine.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/PnpManager.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using portcls::WaveFormat;

TEST(WdmCallbackRaces, PeriodsOnTheirOwnThreadWhilePinsComeAndGoAndTheChildIsRemoved)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 4);
    kernel::DeviceObject* child = dm.Child(unit);
    windows::ClientStreamEngine& streams = dm.Device(unit)->ClientStreams();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> periods{0};
    struct Joined {
        std::atomic<bool>& stop;
        std::thread thread;
        void Join()
        {
            stop.store(true);
            if (thread.joinable()) {
                thread.join();
            }
        }
        ~Joined() { Join(); }
    };
    Joined completions{stop, std::thread([&] {
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        for (uint32_t half = 0; !stop.load(); half ^= 1) {
            streams.ProcessWdmPeriod(half, streams.OutputChannels(), 0);
            periods.fetch_add(1);
        }
    })};
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        const int render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{48000, 16, 2});
        const int capture = dm.mEngine.OpenWavePin(child, u"WaveC1", 0, WaveFormat{48000, 32, 2});
        ASSERT_GE(render, 0);
        ASSERT_GE(capture, 0);
        dm.mEngine.SetState(render, portcls::KSSTATE_RUN);
        dm.mEngine.SetState(capture, portcls::KSSTATE_RUN);
        const uint64_t until = periods.load() + 20;
        while (periods.load() < until) {
            std::this_thread::yield();
        }
        if (round + 1 < kRounds) {
            dm.mEngine.ClosePin(render);
            dm.mEngine.ClosePin(capture);
        }
    }
    // The child goes with pins still running: the engine closes them first.
    ASSERT_EQ(dm.mMachine.Kernel().GetPnp().Remove(child), kernel::STATUS_SUCCESS);
    const uint64_t afterRemoval = periods.load() + 20;
    while (periods.load() < afterRemoval) {
        std::this_thread::yield();
    }
    completions.Join();
    EXPECT_EQ(portcls::PortClsDevice::OnPhysical(child), nullptr);
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
