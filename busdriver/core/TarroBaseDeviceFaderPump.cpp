// The fader pump: moves the unit's motor faders to the positions the host
// wants, leaving alone a fader that a hand is on.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SharedCell.h"

#include "protocol/UnitRegisters.h"

namespace core {

void TarroBaseDevice::SetFader(uint32_t index, uint32_t position)
{
    if (StoreFader(index, position) && mPlugged) {
        KickFaderPump();
    }
}

bool TarroBaseDevice::StoreFader(uint32_t index, uint32_t position)
{
    if (index >= kFaders || LoadCell(mTouched[index])) {
        return false;
    }
    // After a release the host's next position goes out even if unchanged.
    if (position == LoadCell(mFaderWanted[index]) && !LoadCell(mFaderResync[index])) {
        return false;
    }
    StoreCell(mFaderWanted[index], position);
    StoreCell(mFaderResync[index], uint8_t(0));
    StoreCell(mFaderDirty[index], uint8_t(1));
    return true;
}

void TarroBaseDevice::KickFaderPump() { mFaderPump.Kick(); }

StepResult TarroBaseDevice::RunFaderPump()
{
    for (uint32_t index = 0; index < kFaders; ++index) {
        if (!TakeCell(mFaderDirty[index])) {
            continue;
        }
        if (LoadCell(mTouched[index]) || LoadCell(mFaderResync[index])) {
            continue;
        }
        const uint32_t position = LoadCell(mFaderWanted[index]);
        StoreCell(mFaderSent[index], position);
        mFaderValue = position << 16 | index;
        return IssuePumpWrite(RequestPurpose::Fader, protocol::kRegFader, mFaderValue, FaderWriteDone);
    }
    return StepResult::Done;
}

} // namespace core
