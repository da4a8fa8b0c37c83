// The commands on the expansion-unit list. They read and change several units,
// so each runs under the driver lock; the registry is written and the pumps
// are kicked only after it is released.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/BrioRequests.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace core {

namespace {

// The tidy looks only at these records.
constexpr uint32_t kFirstTidiedRecord = 8;
constexpr uint32_t kLastTidiedRecord = 14;

} // namespace

void TarroBaseDevice::CmdReadBrioList(uint8_t* reply)
{
    protocol::BrioList list{};
    {
        std::lock_guard driver(mDriver.Lock());
        std::lock_guard settings(mSettingsLock);
        uint32_t count = 0;
        for (const BrioRecord& record : mStoredSettings.mBrioRecords) {
            if (record.mSerial != 0 && FindUnitBySerialLocked(record.mSerial) != nullptr) {
                list.mRecords[count++] = record;
            }
        }
    }
    std::memcpy(reply, &list, sizeof list);
}

void TarroBaseDevice::CmdSetBrioRecord(const BrioRecord& request)
{
    bool renamed = false;
    {
        std::lock_guard driver(mDriver.Lock());
        {
            std::lock_guard settings(mSettingsLock);
            BrioRecord* records = mStoredSettings.mBrioRecords;
            for (uint32_t i = 0; i < protocol::kBrioListEntries; ++i) {
                if (records[i].mSerial == request.mSerial) {
                    records[i] = request;
                    renamed = true;
                    break;
                }
            }
            // Drop records of absent units from the back half of the list; the
            // record that moves up into a dropped place is not looked at again.
            constexpr uint32_t kLast = protocol::kBrioListEntries - 1;
            for (uint32_t k = kFirstTidiedRecord; k <= kLastTidiedRecord; ++k) {
                if (records[k].mSerial != 0 && FindUnitBySerialLocked(records[k].mSerial) == nullptr) {
                    std::memmove(&records[k], &records[k + 1], (kLast - k) * sizeof(BrioRecord));
                    records[kLast] = BrioRecord{};
                }
            }
        }
        if (TarroBaseDevice* owner = FindUnitBySerialLocked(request.mSerial)) {
            owner->mStatus.mOwnRecord = request;
            if (owner != this) {
                owner->NotifyStatusChange();
            }
        }
        ShareListChangeLocked();
    }
    if (renamed) {
        SetMidiPortName(request);
    }
    SaveSettings(StoredSettingsCopy());
}

void TarroBaseDevice::CmdSwapBrioRecords(uint32_t serialA, uint32_t serialB)
{
    bool found = false;
    {
        std::lock_guard driver(mDriver.Lock());
        {
            std::lock_guard settings(mSettingsLock);
            BrioRecord* records = mStoredSettings.mBrioRecords;
            // The last record that holds a serial counts.
            uint32_t a = protocol::kBrioListEntries;
            uint32_t b = protocol::kBrioListEntries;
            for (uint32_t i = 0; i < protocol::kBrioListEntries; ++i) {
                if (records[i].mSerial == serialA) {
                    a = i;
                }
                if (records[i].mSerial == serialB) {
                    b = i;
                }
            }
            found = a < protocol::kBrioListEntries && b < protocol::kBrioListEntries;
            if (found) {
                std::swap(records[a], records[b]);
            }
        }
        if (found) {
            ShareListChangeLocked();
        }
    }
    if (found) {
        SaveSettings(StoredSettingsCopy());
    }
}

void TarroBaseDevice::CmdSetBrioLed(const uint8_t* request)
{
    protocol::BrioLedRequest led;
    std::memcpy(&led, request, sizeof led);
    if (led.mLed >= protocol::kBrioLedCount || led.mState >= 2) {
        return;
    }
    TarroBaseDevice* unit;
    bool changed = false;
    {
        std::lock_guard driver(mDriver.Lock());
        unit = FindUnitBySerialLocked(led.mSerial);
        if (unit != nullptr) {
            changed = unit->SetLedWanted(uint16_t(led.mLed), uint8_t(led.mState));
            unit->PinLocked();
        }
    }
    if (unit == nullptr) {
        return;
    }
    // The kick runs the platform's write: after the lock.
    if (changed && unit->mPlugged) {
        unit->KickLedPump();
    }
    unit->Unpin();
}

void TarroBaseDevice::ShareListChangeLocked()
{
    mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
    NotifyStatusChange();
    ShareExpansionListLocked();
    NotifyOthersOfListChangeLocked();
}

} // namespace core
