// The register pumps stopped around unplug and plug-in: no pass may read a
// request handle while it is released, nor a pump cell while plug-in resets it.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

namespace {

// A unit that vanished may leave its writes to the bus's time-out.
constexpr uint32_t kPumpWaits = 50;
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
