// The register pumps stopped around unplug and plug-in: no pass may read a
// request handle while it is released, nor a pump cell while plug-in resets it.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

namespace {

// Far past the bus's time-out of a write to a unit that vanished: only a
// request the bus lost is given up on.
constexpr uint32_t kPumpWaits = 200;
constexpr uint32_t kPumpWaitMicroseconds = 5000;

} // namespace

void TarroBaseDevice::StopPumps()
{
    mSettingsPump.Stop();
    mAddressPump.Stop();
    mLedPump.Stop();
    mFaderPump.Stop();
    mMidiOut.Stop();
    for (uint32_t waits = 0; AnyPumpBusy(); ++waits) {
        if (waits == kPumpWaits) {
            LogText("Pump writes still in flight\n");
            break;
        }
        Delay(kPumpWaitMicroseconds);
    }
    mMidiOut.DropQueued();
}

void TarroBaseDevice::RestartPumps()
{
    mSettingsPump.Restart();
    mAddressPump.Restart();
    mLedPump.Restart();
    mFaderPump.Restart();
    mMidiOut.Restart();
}

bool TarroBaseDevice::AnyPumpBusy() const
{
    return mSettingsPump.IsBusy() || mAddressPump.IsBusy() || mLedPump.IsBusy() || mFaderPump.IsBusy() ||
           mMidiOut.IsBusy();
}

} // namespace core
