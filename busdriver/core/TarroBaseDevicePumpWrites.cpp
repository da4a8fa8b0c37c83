// The writes the register pumps issue, and the completion routines that run
// each pump's next step whatever the write's outcome.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

StepResult TarroBaseDevice::IssuePumpWrite(RequestPurpose purpose, uint32_t offset, uint32_t& value,
                                           WriteCompletion done)
{
    // Without its handle (the unit is gone) the write cannot leave; its item
    // counts as sent.
    if (!mRequestHandleHeld[uint32_t(purpose)]) {
        return StepResult::NotIssued;
    }
    return WriteQuadletAsync(Handle(purpose), offset, &value, done, this) == kResultOk ? StepResult::Issued
                                                                                       : StepResult::NotIssued;
}

void TarroBaseDevice::AddressWriteDone(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->mAddressPump.WriteCompleted();
}

void TarroBaseDevice::LedWriteDone(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->mLedPump.WriteCompleted();
}

void TarroBaseDevice::FaderWriteDone(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->mFaderPump.WriteCompleted();
}

void TarroBaseDevice::MidiOutWriteDone(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->RunMidiOutPump();
}

} // namespace core
