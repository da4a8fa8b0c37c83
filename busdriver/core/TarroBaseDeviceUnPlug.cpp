// Unplug: audio and MIDI off, out of the unit table, everything the plug-in
// took handed back.
#include "busdriver/core/TarroBaseDevice.h"

#include <mutex>
#include <thread>

namespace core {

uint32_t TarroBaseDevice::HandleUnPlug()
{
    LogText("VexaDeviceHandleUnPlug\n");
    // The order matters: traffic stops first, then the unit leaves the table, and only after pins
    // drop to zero does it mark itself absent and free its resources.
    StopAudio();
    StopMidi();
    LeaveUnitTable();
    WaitForPins();

    mStatus.mPresent = 0;
    NotifyStatusChange();
    mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
    // Once this is zero, FlushSurfaceOutput no longer kicks the pumps.
    mPlugged = 0;

    StopPumps();
    ReleaseHandlesStreamsAndRanges();
    BeforeUnPlugRelease();
    AfterUnPlug();
    ReleasePacketPages();
    return kResultOk;
}

void TarroBaseDevice::LeaveUnitTable()
{
    // The admitted unit is chosen under the driver lock, but its admission is finished after the
    // lock is released.
    TarroBaseDevice* admitted = nullptr;
    {
        std::lock_guard guard(mDriver.Lock());
        const bool selected = mStatus.mSelected != 0;
        // The slot is looked up before removal; kUnitSlots means this unit held no slot, so
        // nothing is admitted.
        const uint32_t freed = mDriver.SlotOfLocked(this);
        RemoveFromTableLocked();
        mDriver.RemoveWaitingLocked(this);
        if (freed != DriverContext::kUnitSlots) {
            admitted = AdmitWaitingUnitLocked(freed);
        }
        // The hand-over sees the admitted unit in its slot.
        if (selected) {
            // If this unit was selected, the first remaining unit becomes selected, and it may be
            // the one just admitted.
            if (TarroBaseDevice* first = mDriver.FirstUnitLocked()) {
                first->SelectUnitLocked();
            }
        }
        UpdateUnitCountsLocked(true);
    }
    if (admitted != nullptr) {
        admitted->FinishAdmission();
    }
}

void TarroBaseDevice::WaitForPins() const
{
    // Out of the table no one pins it again; a pin is held only for a kick.
    while (mPins.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
}

void TarroBaseDevice::ReleaseHandlesStreamsAndRanges()
{
    // Each release resets the handle and its held flag, so a second pass finds nothing left to
    // release.
    for (uint32_t i = 0; i < kRequestPurposes; ++i) {
        if (mRequestHandleHeld[i]) {
            ReleaseRequestHandle(mRequestHandles[i]);
            mRequestHandles[i] = nullptr;
            mRequestHandleHeld[i] = 0;
        }
    }
    if (mInputStreamHeld) {
        ReleaseIsochStream(mInputStream);
        mInputStream = nullptr;
        mInputStreamHeld = 0;
    }
    if (mOutputStreamHeld) {
        ReleaseIsochStream(mOutputStream);
        mOutputStream = nullptr;
        mOutputStreamHeld = 0;
    }
    FreeFWMemorySpace(mMidiRange);
    FreeFWMemorySpace(mStatusRange);
    mMidiRange = nullptr;
    mStatusRange = nullptr;
}

void TarroBaseDevice::ReleasePacketPages()
{
    for (PacketPage* pages : {mInputPages, mOutputPages}) {
        for (uint32_t i = 0; i < kPacketPagesPerDirection; ++i) {
            // A page is freed if either its handle or its address is set, and then reset to empty.
            if (pages[i].mHandle != nullptr || pages[i].mAddress != nullptr) {
                FreePacketPage(pages[i]);
            }
            pages[i] = {};
        }
    }
    for (uint8_t** slots : {mRxSlotsA, mRxSlotsB, mTxSlotsA, mTxSlotsB}) {
        for (uint32_t k = 0; k < kSlotsPerList; ++k) {
            // The slot pointers point into the freed pages; once they are null, ParseReceiveList
            // marks the stream broken rather than reading them.
            slots[k] = nullptr;
        }
    }
}

bool TarroBaseDevice::HoldsPlugInResources() const
{
    // This checks the same handles, pages, streams and ranges that the release steps clear, and
    // returns true if any of them is still held.
    for (uint32_t held : mRequestHandleHeld) {
        if (held) {
            return true;
        }
    }
    for (const PacketPage* pages : {mInputPages, mOutputPages}) {
        for (uint32_t i = 0; i < kPacketPagesPerDirection; ++i) {
            if (pages[i].mHandle != nullptr || pages[i].mAddress != nullptr) {
                return true;
            }
        }
    }
    return mInputStreamHeld || mOutputStreamHeld || mMidiRange != nullptr || mStatusRange != nullptr;
}

} // namespace core
