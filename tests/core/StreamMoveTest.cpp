// The core's own move of one buffer, and the unit status words it carries.
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using coretest::EngineTestDevice;
using core::StreamDirection;

// Channel arrays and status slots are filled with this sentinel before a move, so a slot that
// still holds it afterwards shows the move never wrote it.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Inputs 0 and 2 (DBS 4), outputs 1 and 2, 64-frame buffers of 6-frame packets.
struct MoveSetup {
    // The order matters: SettleStream fixes the masks and block size that the parse and the
    // transmit build rely on. Eleven received packets of 6 frames give 66 frames, enough to
    // complete the 64-frame input list. mEngineFrames must equal the list size, or MoveSamples
    // refuses to move.
    MoveSetup()
    {
        device.SettleStream(48000, 64, 0x5, 0x6);
        device.PutRxHalf(0, 11, 6, 0);
        device.ParseReceiveList(0, 64);
        device.mTxPacketsA = 11;
        device.BuildTransmitPackets(0, 64);
        device.mEngineFrames = 64;
        // Arrays span kMaxBufferFrames, not 64, so a write past the buffer lands on a sentinel and
        // is caught by the in0[64] check.
        for (auto* array : {&in0, &in2, &out1}) {
            array->assign(core::kMaxBufferFrames, kUntouched);
        }
        // Each output frame gets a distinct value, so every sent quadlet names the frame it came
        // from.
        for (uint32_t f = 0; f < 64; ++f) {
            out1[f] = 0x11223344u + f;
        }
        // Input channels 0 and 2 and output channel 1 get arrays. Output channel 2 has none, so
        // its quadlet must go out as zero.
        device.AttachChannelArray(StreamDirection::Input, 0, 0, in0.data());
        device.AttachChannelArray(StreamDirection::Input, 0, 2, in2.data());
        device.AttachChannelArray(StreamDirection::Output, 0, 1, out1.data());
    }

    // Quadlet j of output frame f, as it sits in the transmit slot.
    uint32_t SentQuadlet(uint32_t f, uint32_t j)
    {
        // Frame f sits in packet f/6, block f%6. Each output block holds two quadlets (outputs 1
        // and 2), so quadlet j is 4*(2*(f%6)+j) bytes past kTxDataOffset. For example, f=13, j=0
        // reads slot 2 at offset 8.
        return core::LoadBusQuadlet(device.mTxSlotsA[f / 6] + core::kTxDataOffset + 4 * (2 * (f % 6) + j));
    }

    core::DriverContext driver;
    EngineTestDevice device{driver};
    std::vector<uint32_t> in0, in2, out1;
};

TEST(StreamMove, ACompleteCurrentBufferMovesBothDirections)
{
    MoveSetup setup;
    auto& [driver, device, in0, in2, out1] = setup;
    auto SentQuadlet = [&](uint32_t f, uint32_t j) { return setup.SentQuadlet(f, j); };
    ASSERT_FALSE(device.IsStreamBroken());
    device.MoveSamples(0, device.mInputListA, device.mOutputListA);
    for (uint32_t f = 0; f < 64; ++f) {
        const uint32_t packet = f / 6, block = f % 6;
        // With DBS 4, each received block is split by quadlet: 0 goes to the status index, 1 and 2
        // to inputs 0 and 2, and 3 to the status value.
        EXPECT_EQ(device.mStatusIndex[f], EngineTestDevice::Pattern(packet, block, 0));
        EXPECT_EQ(in0[f], EngineTestDevice::Pattern(packet, block, 1));
        EXPECT_EQ(in2[f], EngineTestDevice::Pattern(packet, block, 2));
        EXPECT_EQ(device.mStatusValue[f], EngineTestDevice::Pattern(packet, block, 3));
        EXPECT_EQ(SentQuadlet(f, 0), 0x11223344u + f);
        EXPECT_EQ(SentQuadlet(f, 1), 0u) << "an output channel nobody supplies sends silence";
    }
    EXPECT_EQ(in0[64], kUntouched);
    // Frames past the buffer belong to the next one.
    EXPECT_EQ(SentQuadlet(64, 0), 0u);
}

// Each row spoils one condition on a freshly built setup. The move must then leave the input
// array, the status slot and the transmit slot all as they were.
TEST(StreamMove, NothingMovesUnlessBothListsAreCompleteAndCurrent)
{
    struct Row {
        const char* name;
        void (*spoil)(EngineTestDevice&);
    };
    const Row rows[] = {
        {"input short of the buffer", [](EngineTestDevice& d) { d.mInputListA.mFrames = 63; }},
        {"output short of the buffer", [](EngineTestDevice& d) { d.mOutputListA.mFrames = 60; }},
        {"filled for another size", [](EngineTestDevice& d) { d.mInputListA.mCapacity = 128; }},
        {"this run's size differs", [](EngineTestDevice& d) { d.mEngineFrames = 128; }},
        {"input mask changed", [](EngineTestDevice& d) { d.SetInputChannelMask(0x3); }},
        {"output mask changed", [](EngineTestDevice& d) { d.SetOutputChannelMask(0x7); }},
    };
    for (const Row& row : rows) {
        MoveSetup setup;
        EngineTestDevice& device = setup.device;
        row.spoil(device);
        // Set to the sentinel so that a status write by the move would show.
        device.mStatusIndex[0] = kUntouched;
        device.MoveSamples(0, device.mInputListA, device.mOutputListA);
        EXPECT_EQ(setup.in0[0], kUntouched) << row.name;
        EXPECT_EQ(device.mStatusIndex[0], kUntouched) << row.name;
        // A move would have put 0x11223344 here. Zero means the transmit slot kept what
        // BuildTransmitPackets wrote.
        EXPECT_EQ(setup.SentQuadlet(0, 0), 0u) << row.name;
    }
}

TEST(StreamStatus, TheLastSixtyFourFramesOfABufferCarryTheTable)
{
    struct Row {
        uint32_t frames;
        uint32_t firstCarried;
    };
    // Only the last 64 frames are decoded, or all frames when the buffer is smaller. For 256
    // frames that means frames 192 to 255.
    for (const Row row : {Row{32, 0}, Row{64, 0}, Row{256, 192}, Row{2048, 1984}}) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        for (uint32_t f = 0; f < row.frames; ++f) {
            // The unit's junk above bit 5 does not pick the word.
            device.mStatusIndex[f] = (f * 7) % 64 | 0xABCD00C0;
            device.mStatusValue[f] = 0x5000 + f;
        }
        device.mEngineFrames = row.frames;
        device.DecodeUnitStatus();
        std::vector<uint32_t> expected(64, 0);
        // Indices that no carried frame reaches stay zero, as in a fresh device. With 32 frames,
        // only 32 of the 64 entries get a value.
        for (uint32_t f = row.firstCarried; f < row.frames; ++f) {
            expected[(f * 7) % 64] = 0x5000 + f;
        }
        EXPECT_EQ(std::vector<uint32_t>(device.mUnitStatus, device.mUnitStatus + 64), expected) << row.frames;
    }
}

} // namespace
