// The LED and fader test sweeps, run from the scans while their enable flags
// are set. Their counters and ramps are the driver's, shared by all units.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SharedCell.h"

namespace core {

void TarroBaseDevice::RunLedSweep()
{
    SurfaceSweeps& sweeps = mDriver.Sweeps();
    if (sweeps.mLedCount++ % 2 != 0) {
        return;
    }
    SetLed(sweeps.mLed, 0);
    sweeps.mLed = uint16_t((sweeps.mLed + 1) % kSurfaceLedLimit);
    SetLed(sweeps.mLed, 1);
}

// Fader j-1 sweeps 0..1023 at 32/j a step; a hand on it takes the ramp to
// where the hand is.
void TarroBaseDevice::RunFaderSweep()
{
    SurfaceSweeps& sweeps = mDriver.Sweeps();
    if (sweeps.mFaderCount++ % 4 != 0) {
        return;
    }
    for (uint32_t j = 1; j <= kSurfaceFaders; ++j) {
        uint32_t& ramp = sweeps.mRamps[j - 1];
        if (LoadCell(mTouched[j - 1])) {
            ramp = j * mSurface.mFaderPos[j - 1];
            continue;
        }
        ramp += 32;
        if (ramp / j > 1023) {
            ramp = 0;
        }
        SetFader(j - 1, ramp / j);
    }
}

} // namespace core
