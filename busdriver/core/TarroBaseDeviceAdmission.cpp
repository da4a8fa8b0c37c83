// A unit plugged while the table had no slot for it waits, running, until an
// unplug frees a slot of its kind; it then enters the table as if it were
// plugged in that moment, so that the other units and the clients see it come
// as any unit comes.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/ValueCodes.h"

#include <mutex>

namespace core {

using namespace protocol;

namespace {

// What the unit itself reports at plug-in wins over another unit's block.
void KeepUnitReportedFields(SettingsBlock& block, const SettingsBlock& own)
{
    block.mClockSource = own.mClockSource;
    block.mSampleRate = own.mSampleRate;
    block.mParameter16 = own.mParameter16;
    block.mMasterFaderMode = own.mMasterFaderMode;
    block.mParameter48 = own.mParameter48;
    block.mCoaxSource = own.mCoaxSource;
    block.mParameter56 = own.mParameter56;
    block.mOverloadThreshold = own.mOverloadThreshold;
}

} // namespace

TarroBaseDevice* TarroBaseDevice::AdmitWaitingUnitLocked(uint32_t slot)
{
    const uint32_t kind = slot == 0 ? kUnitKindMain : kUnitKindExpansion;
    TarroBaseDevice* admitted = nullptr;
    for (uint32_t i = 0; i < mDriver.WaitingCountLocked() && admitted == nullptr; ++i) {
        if (mDriver.WaitingLocked(i)->mUnitKind == kind) {
            admitted = mDriver.WaitingLocked(i);
        }
    }
    if (admitted == nullptr) {
        return nullptr;
    }
    mDriver.RemoveWaitingLocked(admitted);
    if (TarroBaseDevice* first = mDriver.FirstUnitLocked()) {
        admitted->TakeSettingsOfLocked(*first);
    }
    mDriver.SetSlotLocked(slot, admitted);
    admitted->mStatus.mUnitIndex = uint8_t(slot);
    // A main unit takes the selection as at plug-in; an expansion unit gets
    // it only through the unplug's hand-over to the lowest slot.
    if (slot == 0) {
        admitted->SelectUnitLocked();
    }
    admitted->PinLocked();
    return admitted;
}

void TarroBaseDevice::TakeSettingsOfLocked(TarroBaseDevice& first)
{
    // One settings lock at a time: no order between two units' locks to keep.
    SettingsBlock taken;
    {
        std::lock_guard guard(first.mSettingsLock);
        taken = first.mStoredSettings;
    }
    std::lock_guard guard(mSettingsLock);
    KeepUnitReportedFields(taken, mWorkingSettings);
    mStoredSettings = taken;
    mWorkingSettings = taken;
}

void TarroBaseDevice::FinishAdmission()
{
    if (mUnitKind == kUnitKindExpansion && mSerial != 0) {
        RecordInExpansionList();
    }
    mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
    NotifyStatusChange();
    // The block taken may differ from what the unit runs with.
    if (mPlugged) {
        KickSettingsPump();
    }
    Unpin();
}

bool TarroBaseDevice::SerialTakenLocked(uint32_t serial)
{
    TarroBaseDevice* holder = FindUnitBySerialLocked(serial);
    if (holder != nullptr && holder != this) {
        return true;
    }
    for (uint32_t i = 0; i < mDriver.WaitingCountLocked(); ++i) {
        TarroBaseDevice* unit = mDriver.WaitingLocked(i);
        if (unit != this && unit->mUnitKind == kUnitKindExpansion && unit->mSerial == serial) {
            return true;
        }
    }
    return false;
}

} // namespace core
