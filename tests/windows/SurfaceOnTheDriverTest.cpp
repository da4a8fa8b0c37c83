// The surface on the bus driver as Plug and Play brings it up: a user-mode
// process attaches the panel, the unit's panel key toggles it, and a rate the
// unit takes by itself shows in what the process reads; a host on the
// surface's cable writes the display the process reads and drives the unit; and
// what the surface sends never leaves for the host under a spin lock.
#include "tests/windows/driver/DriverMachine.h"

#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/SurfaceSupport.h"

#include "platform/kernel/SpinLock.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wintest::kMainGuid;
// Run after each panel press, release or status change, so that the device has scanned the change
// before the test reads anything.
const sim::Cycles kToNextScan = sim::CyclesFromMilliseconds(20);
// The panel key's bit in layout A.
constexpr uint32_t kPanelKeyByte = 12;
constexpr uint32_t kPanelKeyBit = 6;

// Sends one device command through DeviceIoControl, using record as both input and output buffer.
// It is true only when the call succeeds and exactly outLength bytes come back, so a short reply
// to CmdReadStatus counts as a failure.
template <typename Record>
bool Command(win32::HANDLE unit, uint32_t command, Record& record, uint32_t inLength, uint32_t outLength)
{
    win32::DWORD returned = 0;
    return win32::DeviceIoControl(unit, protocol::CommandCode(command), &record, inLength, &record, outLength, &returned,
                                  nullptr) != win32::FALSE &&
           returned == outLength;
}

} // namespace

TEST(SurfaceOnTheDriver, ThePanelKeyAndTheUnitsOwnRateReachUserMode)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    wintest::DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    // Waits up to 3000 ms for the sync lock before any user-mode handle is opened.
    ASSERT_TRUE(clock.RunUntil([&] { return device->Status().mSyncLock != 0; }, sim::CyclesFromMilliseconds(3000)));
    const std::u16string path = win32::UserPathOf(device->DeviceInterfaceLink());

    {
        // The Win32 calls run inside panel.Run, so they are made from this 64-bit process rather
        // than from the test.
        win32::UserProcess panel(dm.mMachine.Kernel(), win32::UserProcess::Width::Bits64);
        const win32::HANDLE handle = panel.Run([&] {
            return win32::CreateFile(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE,
                                     win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr, win32::OPEN_EXISTING,
                                     win32::FILE_ATTRIBUTE_NORMAL, nullptr);
        });
        ASSERT_NE(handle, win32::INVALID_HANDLE_VALUE);
        uint32_t attached = 1;
        // 4 bytes in, no bytes out; the value 1 attaches the panel.
        EXPECT_TRUE(panel.Run([&] { return Command(handle, protocol::CmdSetPanelAttached, attached, 4, 0); }));

        // A press and then a release, each followed by a scan, make one toggle, so the count read
        // back must be exactly 1.
        unit.Press(kPanelKeyByte, kPanelKeyBit);
        clock.RunFor(kToNextScan);
        unit.Release(kPanelKeyByte, kPanelKeyBit);
        clock.RunFor(kToNextScan);
        protocol::StatusBlock status{};
        ASSERT_TRUE(panel.Run([&] { return Command(handle, protocol::CmdReadStatus, status, 0, sizeof status); }));
        EXPECT_EQ(status.mPanelToggleCount, 1);

        // After the status word changes, the test waits for a fresh lock with the stream unbroken
        // before it reads, so both reads see the settled rate.
        unit.SetStatusWord(52, 0x201); // an external clock at 48 kHz
        clock.RunFor(kToNextScan);
        ASSERT_TRUE(clock.RunUntil([&] { return device->Status().mSyncLock != 0 && !device->IsStreamBroken(); },
                                   sim::CyclesFromMilliseconds(3000)));
        protocol::SettingsBlock settings{};
        ASSERT_TRUE(panel.Run([&] { return Command(handle, protocol::CmdReadSettings, settings, 0, sizeof settings); }));
        ASSERT_TRUE(panel.Run([&] { return Command(handle, protocol::CmdReadStatus, status, 0, sizeof status); }));
        // The process's copy of the settings, its status, and the unit's rate register must all
        // agree.
        EXPECT_EQ(settings.mSampleRate, 48000u);
        EXPECT_EQ(status.mSampleRate, 48000u);
        EXPECT_EQ(unit.Register(protocol::kRegRateClock), 0x201u);
        // The handle is closed inside the process before the process goes out of scope.
        panel.Run([&] { win32::CloseHandle(handle); });
    }
    dm.mMachine.UnplugUnit(unit);
    // Unplugging first lets UnloadBalanced check that every allocation was returned.
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(SurfaceOnTheDriver, AHostsDisplayWriteLedAndFaderReachUserModeAndTheUnit)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    wintest::DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    // Host MIDI is sent only once MIDI is running on the device.
    ASSERT_TRUE(clock.RunUntil([&] { return device->IsMidiRunning(); }, sim::CyclesFromMilliseconds(3000)));
    const std::u16string path = win32::UserPathOf(device->DeviceInterfaceLink());

    // As the WDM driver's surface port hands them on: a text write, LED 45
    // (command 2, strip 3), fader 3 to 700.
    coretest::SendHostMidi(*device, "F0 7D 56 58 05 00 48 6F 73 74 F7 F0 7D 56 58 02 03 01 F7 BF 43 57 BF 53 40");
    clock.RunFor(kToNextScan);

    win32::UserProcess lcd(dm.mMachine.Kernel(), win32::UserProcess::Width::Bits64);
    const win32::HANDLE handle = lcd.Run([&] {
        return win32::CreateFile(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE,
                                 win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr, win32::OPEN_EXISTING,
                                 win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    ASSERT_NE(handle, win32::INVALID_HANDLE_VALUE);
    protocol::DisplayText text{};
    // Reads the display text through a second process, after a single scan has run.
    ASSERT_TRUE(lcd.Run([&] { return Command(handle, protocol::CmdReadDisplayText, text, 0, sizeof text); }));
    EXPECT_EQ(std::string(text.mCells, text.mCells + 6), "Host  ");
    lcd.Run([&] { win32::CloseHandle(handle); });

    const sim::UnitPanel panel = unit.Panel();
    // LedAddressOf maps LED 45 in layout A to the unit's address; it is dereferenced here, so that
    // LED must have one.
    EXPECT_EQ(panel.Led(*coretest::LedAddressOf(core::SurfaceLayout::A, 45)), 1);
    EXPECT_EQ(panel.Fader(3), 700);
    EXPECT_TRUE(unit.MidiOutput().All().empty()) << "nothing of cable 4 reaches the MIDI-out window";
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(SurfaceOnTheDriver, SurfaceMidiHandedToTheHostUnderASpinLockIsOneVerifierFailure)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    wintest::DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    // The verifier starts empty, so any message after the send comes from the send itself.
    ASSERT_TRUE(dm.mVerifier.mMessages.empty());

    // The lock is local and guards nothing; holding it is all the send needs in order to happen
    // under a spin lock.
    kernel::KSPIN_LOCK lock;
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&lock, &previous);
    device->SendToHost(0x90, 0x5E, 0x7F);
    kernel::KeReleaseSpinLock(&lock, previous);
    EXPECT_EQ(dm.mVerifier.mMessages,
              std::vector<std::string>{"surface MIDI delivered to the host while holding a spin lock"});
    // Cleared so that the next send is judged on its own.
    dm.mVerifier.mMessages.clear();

    // The same kind of send with no lock held must add no message, so the failure depends on the
    // lock and not on the message.
    device->SendToHost(0x90, 0x5E, 0x00);
    EXPECT_TRUE(dm.mVerifier.mMessages.empty());
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}
