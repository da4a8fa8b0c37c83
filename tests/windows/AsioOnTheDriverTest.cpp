// An ASIO host program against the bus driver as Plug and Play brings it up
// on the machine: it finds the unit by its device interface, streams through
// its mapped halves as a 64- or a 32-bit process, and either ends its
// session itself or exits without a word, when the functional device's
// cleanup ends it. Either way the unit hears the host's samples, nothing is
// left mapped, and the driver unloads with every pool tag balanced.
#include "rig/host/AsioHostSession.h"
#include "tests/windows/driver/DriverMachine.h"

#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

namespace {

using wintest::kMainGuid;
constexpr int kPeriods = 60;

// Pattern samples of one channel that do not follow the one before.
uint64_t Breaks(uint32_t channel, const std::vector<uint32_t>& samples, uint64_t& counted)
{
    uint64_t breaks = 0;
    bool seen = false;
    uint32_t last = 0;
    for (uint32_t sample : samples) {
        if (sim::PatternChannel(sample) != channel) {
            continue;
        }
        breaks += seen && sample != sim::NextPatternSample(last) ? 1 : 0;
        seen = true;
        last = sample;
        ++counted;
    }
    return breaks;
}

class AsioOnTheDriver : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(AsioOnTheDriver, AHostStreamsAndLeavesNothingBehind)
{
    const bool caller32Bit = std::get<0>(GetParam());
    const bool endsItself = std::get<1>(GetParam());
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    wintest::DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsAudioRunning());
    const std::u16string path = win32::UserPathOf(device->DeviceInterfaceLink());

    // The unit's inputs 3 and 6 looped back to outputs 3 and 6.
    const std::vector<uint32_t> channels = {3, 6};
    std::vector<uint32_t> looped[2];
    {
        win32::UserProcess program(dm.mMachine.Kernel(), caller32Bit ? win32::UserProcess::Width::Bits32
                                                                     : win32::UserProcess::Width::Bits64);
        program.Run([&] {
            auto session = std::make_unique<asiohost::AsioHostSession>(path);
            ASSERT_TRUE(session->IsOpen());
            ASSERT_TRUE(session->Begin({channels, channels, 200}));
            int periods = 0;
            for (int waits = 0; periods < kPeriods && waits < 4 * kPeriods; ++waits) {
                const std::optional<uint32_t> half = session->WaitForPeriod();
                if (!half) {
                    continue;
                }
                ++periods;
                for (size_t i = 0; i < channels.size(); ++i) {
                    const uint32_t* in = session->Input(i, *half);
                    looped[i].insert(looped[i].end(), in, in + session->BufferFrames());
                    std::memcpy(session->Output(i, *half), in, session->BufferFrames() * 4);
                }
                ASSERT_TRUE(session->OutputReady());
            }
            EXPECT_EQ(periods, kPeriods);
            if (endsItself) {
                EXPECT_TRUE(session->End());
            } else {
                // The program just ends: its handles are closed for it and
                // the driver's cleanup ends the session in its process.
                session->Abandon();
            }
        });
        // The index and two halves of each of two inputs and two outputs.
        EXPECT_EQ(program.KernelProcess()->MappingCount(), endsItself ? 0u : 9u);
    }

    const auto played = unit.TakePlaybackSamples();
    for (size_t i = 0; i < channels.size(); ++i) {
        uint64_t in = 0;
        uint64_t out = 0;
        EXPECT_EQ(Breaks(channels[i], looped[i], in), 0u) << channels[i];
        EXPECT_EQ(Breaks(channels[i], played[channels[i]], out), 0u) << channels[i];
        EXPECT_GE(in, uint64_t(kPeriods) * 64) << channels[i];
        EXPECT_GE(out, in / 2) << channels[i];
    }
    EXPECT_TRUE(device->IsAudioRunning()) << "the host's stop keeps the started device streaming";
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Hosts, AsioOnTheDriver, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Bits32" : "Bits64") +
                                    (std::get<1>(info.param) ? "EndsItsSession" : "ExitsWithoutAWord");
                         });

} // namespace
