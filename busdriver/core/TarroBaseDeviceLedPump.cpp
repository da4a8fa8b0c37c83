// The LED pump: the wanted state of every LED, written to the unit one LED at
// a time, scanning 16 LEDs per dirty group.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SharedCell.h"

#include "protocol/BrioRequests.h"
#include "protocol/UnitRegisters.h"

namespace core {

void TarroBaseDevice::SetLed(uint16_t led, uint8_t state)
{
    if (StoreLed(led, state) && mPlugged) {
        KickLedPump();
    }
}

bool TarroBaseDevice::StoreLed(uint16_t led, uint8_t state)
{
    if (led >= protocol::kBrioLedCount || LoadCell(mLedWanted[led]) == state) {
        return false;
    }
    StoreCell(mLedWanted[led], state);
    StoreCell(mLedGroupDirty[led / 16], uint8_t(1));
    return true;
}

void TarroBaseDevice::ForceLed(uint16_t led, uint8_t state)
{
    if (led >= protocol::kBrioLedCount) {
        return;
    }
    // Sent differs from wanted, so the next pass writes it whatever the unit
    // shows now.
    StoreCell(mLedWanted[led], state);
    StoreCell(mLedSent[led], uint8_t(state ^ 1));
    StoreCell(mLedGroupDirty[led / 16], uint8_t(1));
    if (mPlugged) {
        KickLedPump();
    }
}

void TarroBaseDevice::KickLedPump() { mLedPump.Kick(); }

StepResult TarroBaseDevice::RunLedPump()
{
    for (uint32_t group = 0; group < kLeds / 16; ++group) {
        if (!TakeCell(mLedGroupDirty[group])) {
            continue;
        }
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t led = group * 16 + i;
            const uint8_t state = LoadCell(mLedWanted[led]);
            if (LoadCell(mLedSent[led]) == state) {
                continue;
            }
            StoreCell(mLedSent[led], state);
            // An LED the unit's layout does not have is settled without a write.
            if (mLedAddress[led] == kNoLedAddress) {
                continue;
            }
            mLedValue = uint32_t(state) << 16 | mLedAddress[led];
            // The rest of the group is scanned again by the next step.
            if (i != 15) {
                StoreCell(mLedGroupDirty[group], uint8_t(1));
            }
            return IssuePumpWrite(RequestPurpose::Led, protocol::kRegLed, mLedValue, LedWriteDone);
        }
    }
    return StepResult::Done;
}

} // namespace core
