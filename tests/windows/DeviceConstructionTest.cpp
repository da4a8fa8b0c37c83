// TarroWinDevice's construction, destruction and the small answers it gives.
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/Irql.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

TEST(WinDeviceConstruction, WritesItsTwoMarkLines)
{
    wintest::WinMachine machine;
    // The exact text is compared, including the double space on the second line.
    EXPECT_EQ(machine.TakeLog(),
              "TarroWinDevice::TarroWinDevice() 0x00123456\n"
              "TarroWinDevice::TarroWinDevice()  0007890\n");
}

TEST(WinDeviceConstruction, StartsUnreachableAndLeavesNothingBehind)
{
    wintest::WinMachine machine;
    auto& device = machine.Device();
    EXPECT_FALSE(device.IsUnitReachable());
    EXPECT_EQ(device.Outstanding(), 0);
    // The handle is seeded with a non-null value so the check shows CreateRequestHandle actually
    // writes null rather than leaving it alone.
    core::RequestHandle handle = &device;
    EXPECT_EQ(device.CreateRequestHandle(handle), core::kResultOk);
    EXPECT_EQ(handle, nullptr);
    machine.DestroyDevice();
    // After destruction, no pool memory under the WDM tag may remain.
    EXPECT_EQ(machine.Held(wintest::kTagWdm), 0u);
}

TEST(WinDeviceConstruction, DestructionDropsTheHostEventItHolds)
{
    wintest::WinMachine machine;
    auto* event = new kernel::Event(machine.mKernel, kernel::NotificationEvent, false);
    // The extra reference stands for the device's. A count of 1 after destruction shows the device
    // dropped exactly its own reference, and the test then drops the last one.
    kernel::ObReferenceObject(event); // the device's reference
    // The holder comes from the pool under the WDM tag, so the Held check after destruction shows
    // the device freed the holder as well.
    auto* holder = static_cast<windows::EventHolder*>(machine.mKernel.GetPool().Allocate(
        kernel::PoolType::NonPaged, sizeof(windows::EventHolder), wintest::kTagWdm, true));
    holder->mEvent = event;
    machine.Device().HoldAsioEvent(holder);
    machine.DestroyDevice();
    EXPECT_EQ(event->ReferenceCount(), 1);
    EXPECT_EQ(machine.Held(wintest::kTagWdm), 0u);
    kernel::ObDereferenceObject(event);
}

// The driver-wide lock is a kernel spin lock: its holder runs at
// DISPATCH_LEVEL, so whatever must not run under it is a verifier failure.
TEST(WinDeviceConstruction, TheDriverLocksHolderRunsAtDispatchLevel)
{
    kerneltest::VerifierCapture verifier;
    wintest::WinMachine machine;
    machine.StartedDevice();
    {
        std::lock_guard guard(machine.mDriver.Lock());
        EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Dispatch);
        EXPECT_TRUE(machine.mDriver.LockHeldByThisThread());
        // A synchronous bus request issued under the spin lock must be reported by the verifier
        // with a message containing DISPATCH_LEVEL.
        machine.Device().ReadQuadlet(nullptr, 0); // a synchronous bus request
    }
    // Leaving the guard's scope returns the thread to passive level and clears the holder.
    EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Passive);
    EXPECT_FALSE(machine.mDriver.LockHeldByThisThread());
    EXPECT_TRUE(verifier.Saw("DISPATCH_LEVEL")) << "the request under the lock went unseen";
}

TEST(WinDeviceConstruction, AnswersTheClientCounts)
{
    wintest::WinMachine machine;
    windows::AudioClientInterface& client = machine.Device();
    // The client sees 10 inputs and 4 outputs, and its buffer frames must match what the device is
    // using.
    EXPECT_EQ(client.GetInputCount(), 10u);
    EXPECT_EQ(client.GetOutputCount(), 4u);
    EXPECT_EQ(client.GetBufferFrames(), machine.Device().BufferFramesInUse());
}

} // namespace
