// The device's surface and settings locks on the Windows layer: kernel spin
// locks, so their holders run at DISPATCH_LEVEL and are counted, and whatever
// may not run under a spin lock is caught under them too.
#include "tests/windows/support/WinMachine.h"

#include "busdriver/core/MidiEvent.h"
#include "platform/kernel/Irql.h"
#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "protocol/Tag.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr uint64_t kLocksUnitGuid = 0x0001F20000000042ull;

using DeviceLock = core::TarroBaseDevice::DeviceLock;
using wintest::TestVexaDevice;

// Each helper drives one device path that takes a lock. This one is a display-text read with no
// bytes in and sizeof(DisplayText) bytes out.
void ReadDisplayTextUnderLock(TestVexaDevice& device)
{
    protocol::DisplayText text{};
    uint32_t reply = 0;
    device.DeviceCommand(protocol::CmdReadDisplayText, reinterpret_cast<uint8_t*>(&text), 0, sizeof text, &reply);
}

void SendSurfaceEventUnderLock(TestVexaDevice& device) { device.PutMIDIEvent(core::ConstructMIDIEvent(4, 0xB0, 0x0C, 0x01, nullptr)); }

void StoreParameterUnderLock(TestVexaDevice& device)
{
    // The record targets the settings block's mOverloadThreshold by its byte offset, with the
    // value 40. It is sent as sizeof(record) bytes in and none out.
    protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion,
                                     uint32_t(offsetof(protocol::SettingsBlock, mOverloadThreshold)), 40};
    uint32_t reply = 0;
    device.DeviceCommand(protocol::CmdSetParameter, reinterpret_cast<uint8_t*>(&record), sizeof record, 0, &reply);
}

// mName feeds SCOPED_TRACE, mRun is the action, and mLock is the lock that action must take.
struct DeviceLockCase {
    const char* mName;
    std::function<void(TestVexaDevice&)> mRun;
    DeviceLock mLock;
};

TEST(DeviceLocks, EachHolderRunsAtDispatchLevelWithTheLockCounted)
{
    const DeviceLockCase cases[] = {
        {"a display-text read", ReadDisplayTextUnderLock, DeviceLock::Surface},
        {"a host event on the surface's cable", SendSurfaceEventUnderLock, DeviceLock::Surface},
        {"a parameter store", StoreParameterUnderLock, DeviceLock::Settings},
    };
    for (const DeviceLockCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // A fresh machine per case keeps lock records from one case out of the next.
        wintest::WinMachine m(sim::ExpansionUnitIdentity(kLocksUnitGuid));
        TestVexaDevice& device = m.StartedDevice();
        ASSERT_EQ(device.HandlePlugIn(), core::kResultOk);
        // The probe names the test thread only while the action runs, then goes back to an empty
        // thread id.
        device.mLockProbeThread = std::this_thread::get_id();
        c.mRun(device);
        device.mLockProbeThread = {};
        // Running the simulated clock for 100 lets deferred work from the action finish before the
        // records are read.
        m.mClock.RunFor(100);

        bool seen = false;
        // At least one record of the expected lock must exist, and every record of it must show
        // dispatch level with exactly one spin lock added.
        for (const TestVexaDevice::LockSeen& held : device.mLocksSeen) {
            if (held.mWhich == c.mLock) {
                seen = true;
                EXPECT_EQ(held.mIrql, kernel::Irql::Dispatch);
                EXPECT_EQ(held.mSpinLocksAdded, 1u);
            }
        }
        EXPECT_TRUE(seen);
        // Once the action is over, the test thread must be back at passive level.
        EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Passive);
        ASSERT_EQ(device.HandleUnPlug(), core::kResultOk);
    }
}

TEST(DeviceLocks, SurfaceMidiHandedOnUnderTheSurfaceLockIsAVerifierFailure)
{
    kerneltest::VerifierCapture verifier;
    wintest::WinMachine m(sim::ExpansionUnitIdentity(kLocksUnitGuid));
    TestVexaDevice& device = m.StartedDevice();
    ASSERT_EQ(device.HandlePlugIn(), core::kResultOk);
    {
        // Handing MIDI to the host while the surface lock is held must produce exactly this one
        // verifier message and no other.
        std::lock_guard guard(device.SurfaceLock());
        device.SendToHost(0x90, 0x5E, 0x7F);
    }
    m.mClock.RunFor(100);
    EXPECT_EQ(verifier.mMessages,
              std::vector<std::string>{"surface MIDI delivered to the host while holding a spin lock"});
    ASSERT_EQ(device.HandleUnPlug(), core::kResultOk);
}

} // namespace
