// The device's side of the surface: its lock, the queue that carries what the
// surface sends out from under the lock, and the host's MIDI on cable 4.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/HostMidiDispatch.h"
#include "busdriver/core/SurfaceLayouts.h"

namespace core {

void TarroBaseDevice::ResetSurface(SurfaceLayout layout)
{
    // WithSurface runs the reset under the surface lock.
    WithSurface([&] { ResetSurfaceLocked(layout); });
}

void TarroBaseDevice::ResetSurfaceLocked(SurfaceLayout layout)
{
    static_assert(kLeds == kSurfaceLeds && kFaders == kSurfaceFaders, "the surface's cells are the pumps' fields");
    mSurface.mPumps = {mLedWanted, mLedSent,  mLedGroupDirty, mLedAddress, mFaderWanted,
                       mFaderSent, mFaderDirty, mTouched,     mFaderResync};
    // The surface is pointed at the driver's shared variant data, which all units share.
    mSurface.mVariantShared = &mDriver.VariantShared();
    InitSurface(mSurface, SurfaceLayoutOf(layout));
}

void TarroBaseDevice::HandleHostMidi(MIDIEvent event)
{
    // The count is taken before the surface lock.
    mHostMidiCount.fetch_add(1, std::memory_order_acq_rel);
    WithSurface([&] { DispatchHostMidi(mSurface, event); });
}

void TarroBaseDevice::SetLedFromSurface(uint16_t led, uint8_t state)
{
    // When called from outside the surface lock, this sets the LED at once. Under the lock, it
    // only records the wanted state and sets a kick bit if the state changed, and
    // FlushSurfaceOutput runs the pump later.
    if (!mSurfaceLock.HeldByThisThread()) {
        SetLed(led, state);
    } else if (SetLedWanted(led, state)) {
        mSurfaceKicks.fetch_or(kKickLedPump, std::memory_order_acq_rel);
    }
}

void TarroBaseDevice::SetFaderFromSurface(uint32_t index, uint32_t position)
{
    if (!mSurfaceLock.HeldByThisThread()) {
        SetFader(index, position);
    } else if (StoreFader(index, position)) {
        mSurfaceKicks.fetch_or(kKickFaderPump, std::memory_order_acq_rel);
    }
}

void TarroBaseDevice::FlushSurfaceOutput()
{
    // The exchange takes and clears every pending kick at once, so a kick set after it stays
    // pending for the next flush.
    const uint32_t kicks = mSurfaceKicks.exchange(0, std::memory_order_acq_rel);
    // The pumps run only while the unit is plugged; the drain is kicked either way.
    if (mPlugged) {
        if (kicks & kKickLedPump) {
            KickLedPump();
        }
        if (kicks & kKickFaderPump) {
            KickFaderPump();
        }
    }
    mSurfaceDrain.Kick();
}

StepResult TarroBaseDevice::DrainSurfaceOutput()
{
    return DeliverInTurn(kSurfaceDrainer, [this] {
        SurfaceOutputEntry entry;
        bool delivered = false;
        // The loop pops until the queue is empty and reports whether it delivered at least one
        // entry.
        while (mSurfaceOutput.Pop(entry)) {
            if (entry.mKind == SurfaceOutputEntry::kToHost) {
                SendToHost(entry.mBytes[0], entry.mBytes[1], entry.mBytes[2]);
            } else {
                OnUnitEvent(entry.mEventKind, entry.mEventValue);
            }
            delivered = true;
        }
        return delivered;
    });
}

} // namespace core
