// TarroWinDevice's construction, destruction and the small answers it gives.
#include "tests/windows/support/WinMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ReadLog(core::LogRing& log)
{
    std::string text(core::LogRing::kSize, '\0');
    text.resize(log.Read(reinterpret_cast<uint8_t*>(text.data()), core::LogRing::kSize));
    return text;
}

TEST(DeviceConstruction, WritesItsTwoMarkLines)
{
    wintest::WinMachine machine;
    EXPECT_EQ(ReadLog(machine.Device().Log()),
              "TarroWinDevice::TarroWinDevice() 0x00123456\n"
              "TarroWinDevice::TarroWinDevice()  0007890\n");
}

TEST(DeviceConstruction, StartsUnreachableWithNothingHeld)
{
    wintest::WinMachine machine;
    auto& device = machine.Device();
    EXPECT_FALSE(device.IsUnitReachable());
    EXPECT_EQ(device.GetLowerDevice(), nullptr);
    EXPECT_EQ(device.Outstanding(), 0);
    core::RequestHandle handle = &device;
    EXPECT_EQ(device.CreateRequestHandle(handle), core::kResultOk);
    EXPECT_EQ(handle, nullptr);
    machine.DestroyDevice();
    EXPECT_EQ(machine.Outstanding(wintest::kTagWdm), 0u);
}

TEST(DeviceConstruction, AnswersTheClientCounts)
{
    wintest::WinMachine machine;
    windows::AudioClientInterface& client = machine.Device();
    EXPECT_EQ(client.GetInputCount(), 10u);
    EXPECT_EQ(client.GetOutputCount(), 4u);
    EXPECT_EQ(client.GetBufferFrames(), machine.Device().BufferFramesInUse());
}

} // namespace
