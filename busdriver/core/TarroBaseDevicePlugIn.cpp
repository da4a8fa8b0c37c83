// Plug-in: settings, identity, platform resources, the unit's own state, the
// unit table and the expansion-unit list.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SurfaceLayouts.h"
#include "protocol/BufferSize.h"
#include "protocol/ControlWord.h"
#include "protocol/Indicators.h"
#include "protocol/OverloadGain.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <cstring>
#include <mutex>

namespace core {

using namespace protocol;

// Refuses a second plug-in, then runs the steps in order and returns the first failure, except
// that a page-allocation failure overrides it with kResultNoMemory. The surface setup, pump
// restart, expansion-list entry and notifications run whatever the result. The status, stored
// settings and unit table are updated only on success.
uint32_t TarroBaseDevice::HandlePlugIn()
{
    LogText("VexaDeviceHandlePlugIn\n");
    if (mPlugged) {
        return kResultFailed;
    }
    // The pumps stop before any handle or page is released, so no pump pass uses a handle while it
    // goes away.
    StopPumps();
    // What an earlier plug-in that failed still holds goes back before it is
    // asked for again.
    if (HoldsPlugInResources()) {
        ReleaseHandlesStreamsAndRanges();
        ReleasePacketPages();
    }

    // Settings come first because they set the buffer size, rate and clock that AdoptUnitState
    // later overrides with the unit's own state.
    TakeSettingsAtPlugIn();

    // A failure ends its own chain; later steps that need success are skipped,
    // but identification still runs (reads then answer 0).
    uint32_t result = OpenRegisterAccess();
    IdentifyUnit();
    {
        // Serials are compared across every unit the driver knows, so the check runs under the
        // driver lock.
        std::lock_guard guard(mDriver.Lock());
        MakeSerialUniqueLocked();
    }
    LogIdentity();

    // Handles are created even after a failure, but their result only counts if everything before
    // succeeded. For example, if OpenRegisterAccess fails and the handles succeed, result stays
    // failed.
    const uint32_t handles = CreatePurposeHandles();
    if (result == kResultOk) {
        result = handles;
    }

    if (mUnitKind == kUnitKindMain) {
        if (result == kResultOk) {
            result = CreateMainUnitStreams();
        }
        // Pages are allocated even when an earlier step failed, so leftovers from this attempt are
        // released at the next plug-in.
        if (AllocatePacketPages()) {
            CarveAllPacketSlots();
        } else {
            result = kResultNoMemory;
        }
    }

    if (result == kResultOk) {
        result = AllocateReceiveRanges();
    }
    // AdoptUnitState logs the receive addresses, so it has to follow AllocateReceiveRanges.
    if (result == kResultOk) {
        AdoptUnitState();
        WriteStreamRegisters();
    }
    if (result == kResultOk && mUnitKind == kUnitKindMain) {
        result = AfterAudioSetup();
    }
    if (result == kResultOk) {
        mPlugged = 1;
    }

    // The layout and surface are reset whatever the result, so a failed plug-in still has a
    // surface matching its hardware version.
    mSurfaceLayout = SurfaceLayoutForHardware(mHardwareVersion);
    WithSurface([&] {
        ResetSurfaceLocked(mSurfaceLayout);
        FillSurfaceCallbacks();
        // The settings pump acts only on a protocol that differs from the
        // applied copy, which may hold this very value: the mode is set here.
        SetSurfaceMode(mSurface, uint8_t(protocol::SurfaceModeBit(mWorkingSettings.mControlProtocol)));
    });
    // The pumps run again even after a failure; ApplySettings stops at once while mPlugged is 0.
    RestartPumps();

    if (result == kResultOk) {
        KickSettingsPump();
        // The stored copy takes the working copy after AdoptUnitState, so the unit's own rate,
        // clock and control fields are what gets kept.
        mStoredSettings = mWorkingSettings;
        PublishStatus();
        EnterUnitTable();
    }

    // An expansion unit goes into the list even when plug-in failed, as long as identification
    // gave it a serial.
    if (mUnitKind == kUnitKindExpansion && mSerial != 0) {
        RecordInExpansionList();
    }

    mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
    NotifyStatusChange();
    InitStreamState();
    RefreshAfterReset();
    ForceLed(4, 1);
    return result;
}

// The driver lock is taken before the first unit's settings lock, and the first unit's stored copy
// wins over loading. Loading happens only when no unit is present yet.
void TarroBaseDevice::TakeSettingsAtPlugIn()
{
    bool fromOtherUnit = false;
    {
        std::lock_guard guard(mDriver.Lock());
        if (TarroBaseDevice* first = mDriver.FirstUnitLocked()) {
            std::lock_guard settings(first->mSettingsLock);
            mStoredSettings = first->mStoredSettings;
            fromOtherUnit = true;
        }
    }
    if (!fromOtherUnit) {
        SettingsBlock loaded{};
        mStoredSettings = LoadSettings(loaded) == kResultOk ? loaded : DefaultSettings();
    }
    ApplyValidityRule(mStoredSettings);

    mWorkingSettings = mStoredSettings;
    // Buffer frames, rate and clock follow the working copy; AdoptUnitState may then replace the
    // rate and clock.
    SetBufferFrames(BufferFramesForLatency(mWorkingSettings.mLatency));
    SetStreamRate(mWorkingSettings.mSampleRate);
    SetStreamClock(mWorkingSettings.mClockSource);

    // Every field the first ApplySettings compares counts as changed, except
    // the overload threshold, which starts at its default.
    uint8_t* applied = reinterpret_cast<uint8_t*>(&mAppliedSettings);
    // Zeroes the bytes from mClockSource up to, but not including, mBrioRecords. Fields before
    // mClockSource and the expansion records keep their earlier values.
    std::memset(applied + offsetof(SettingsBlock, mClockSource), 0,
                offsetof(SettingsBlock, mBrioRecords) - offsetof(SettingsBlock, mClockSource));
    mAppliedSettings.mConverterDelay = 0;
    mAppliedSettings.mOverloadThreshold = kDefaultOverloadIndex;
}

// The steps run in array order through member pointers, and the first result that is not kResultOk
// is returned with the rest skipped. The register-access handle is created only after all four
// succeed.
uint32_t TarroBaseDevice::OpenRegisterAccess()
{
    uint32_t (TarroBaseDevice::*const steps[])() = {
        &TarroBaseDevice::BeforePlugIn,
        &TarroBaseDevice::BeforeIdentify,
        &TarroBaseDevice::ExtractNodeAndGenerationIDs,
        &TarroBaseDevice::InitRegisterBase,
    };
    for (auto step : steps) {
        if (const uint32_t result = (this->*step)(); result != kResultOk) {
            return result;
        }
    }
    return CreateHandle(RequestPurpose::RegisterAccess);
}

// A register version whose high 16 bits equal 1 marks an expansion unit. For example, 0x00010003
// >> 16 is 1, giving an expansion unit, while 0x00020000 >> 16 is 2, giving a main unit.
void TarroBaseDevice::IdentifyUnit()
{
    // The first read of the version after power-up is not to be trusted.
    ReadRegister(kRegRegisterVersion);
    mRegisterVersion = ReadRegister(kRegRegisterVersion);
    mFpgaVersion = ReadRegister(kRegFpgaVersion);
    mArmVersion = ReadRegister(kRegArmVersion);
    mHardwareVersion = ReadRegister(kRegHardwareVersion);
    mGuidHigh = ReadRegister(kRomGuidHigh);
    mGuidLow = ReadRegister(kRomGuidLow);

    if ((mRegisterVersion >> 16) == 1) {
        mUnitKind = kUnitKindExpansion;
        mHasAudio = 0;
        mHasMidi = 1;
        mHasAsyncStatus = 1;
        mStatusInStream = 0;
        // An expansion serial comes from the low GUID word, with 1 used when that word is 0,
        // because serial 0 marks an empty list record.
        mSerial = mGuidLow != 0 ? mGuidLow : 1;
    } else {
        mUnitKind = kUnitKindMain;
        mHasAudio = 1;
        mHasMidi = 1;
        mHasAsyncStatus = 0;
        mStatusInStream = 1;
        mSerial = 0;
    }
}

// Main units keep serial 0 and are never checked. An expansion serial is stepped up until no other
// unit holds it, so 0xFFFFFFFF moves on to 1, not 0.
void TarroBaseDevice::MakeSerialUniqueLocked()
{
    if (mUnitKind != kUnitKindExpansion) {
        return;
    }
    while (SerialTakenLocked(mSerial)) {
        // Serial 0 marks an empty list record; a serial never wraps onto it.
        if (++mSerial == 0) {
            mSerial = 1;
        }
    }
}

void TarroBaseDevice::LogIdentity()
{
    LogLabelDecimal("   Driver Register Version ", 20);
    LogLabelValue("   Vexa_REGISTER_VERSION ", mRegisterVersion);
    LogLabelValue("   Vexa_FPGA_VERSION     ", mFpgaVersion);
    LogLabelValue("   Vexa_ARM_VERSION      ", mArmVersion);
    LogLabelValue("   Vexa_HARDWARE_VERSION ", mHardwareVersion);
    LogLabelValue("   Vexa_HARDWARE_SERIAL  ", mSerial);
    LogLabelValue("   Vexa_GUID_MSB         ", mGuidHigh);
    LogLabelValue("   Vexa_GUID_LSB         ", mGuidLow);
}

// Stops at the first handle that fails; handles created before it keep their held flags set.
uint32_t TarroBaseDevice::CreatePurposeHandles()
{
    const RequestPurpose purposes[] = {RequestPurpose::BlockWrite, RequestPurpose::Led,
                                       RequestPurpose::Fader,      RequestPurpose::MidiOutBlock,
                                       RequestPurpose::Settings,   RequestPurpose::AddressPump};
    for (RequestPurpose purpose : purposes) {
        if (const uint32_t result = CreateHandle(purpose); result != kResultOk) {
            return result;
        }
    }
    return kResultOk;
}

// Each stream's held flag is set only after its own creation succeeds, so a failure on the output
// stream still leaves the input stream marked as held.
uint32_t TarroBaseDevice::CreateMainUnitStreams()
{
    const RequestPurpose purposes[] = {RequestPurpose::EnableRecord, RequestPurpose::DisableRecord,
                                       RequestPurpose::EnablePlayback, RequestPurpose::DisablePlayback,
                                       RequestPurpose::Spare};
    for (RequestPurpose purpose : purposes) {
        if (const uint32_t result = CreateHandle(purpose); result != kResultOk) {
            return result;
        }
    }
    if (const uint32_t result = CreateIsochStream(mInputStream, StreamDirection::Input); result != kResultOk) {
        return result;
    }
    mInputStreamHeld = 1;
    if (const uint32_t result = CreateIsochStream(mOutputStream, StreamDirection::Output); result != kResultOk) {
        return result;
    }
    mOutputStreamHeld = 1;
    return kResultOk;
}

uint32_t TarroBaseDevice::CreateHandle(RequestPurpose purpose)
{
    const uint32_t index = uint32_t(purpose);
    const uint32_t result = CreateRequestHandle(mRequestHandles[index]);
    if (result == kResultOk) {
        mRequestHandleHeld[index] = 1;
    }
    return result;
}

// Every page is attempted even after a failure, and each page that succeeds is zeroed.
// mPageFailure records whether any page in either direction failed.
bool TarroBaseDevice::AllocatePacketPages()
{
    mPageFailure = 0;
    auto allocate = [this](PacketPage* pages, PacketMemory which) {
        for (uint32_t i = 0; i < kPacketPagesPerDirection; ++i) {
            pages[i] = {};
            const uint32_t result = AllocatePacketPage(pages[i], kPacketPageBytes, which);
            if (result == kResultOk && pages[i].mAddress != nullptr) {
                std::memset(pages[i].mAddress, 0, kPacketPageBytes);
            } else {
                mPageFailure = 1;
            }
        }
    };
    allocate(mInputPages, PacketMemory::Input);
    allocate(mOutputPages, PacketMemory::Output);
    return mPageFailure == 0;
}

// One cursor per direction is shared by its A and B lists, so list B's slots follow list A's in
// the same pages. Input slots are sized by the largest receive packet and output slots by the
// largest transmit packet.
void TarroBaseDevice::CarveAllPacketSlots()
{
    SlotCursor input;
    CarvePacketSlots(mInputPages, kPacketPagesPerDirection, input, mMaxReceivePacket, mRxSlotsA, kSlotsPerList);
    CarvePacketSlots(mInputPages, kPacketPagesPerDirection, input, mMaxReceivePacket, mRxSlotsB, kSlotsPerList);
    SlotCursor output;
    CarvePacketSlots(mOutputPages, kPacketPagesPerDirection, output, mMaxTransmitPacket, mTxSlotsA, kSlotsPerList);
    CarvePacketSlots(mOutputPages, kPacketPagesPerDirection, output, mMaxTransmitPacket, mTxSlotsB, kSlotsPerList);
}

// The MIDI range is always requested. The status range is requested only for units that take
// status asynchronously, and only if the MIDI range succeeded.
uint32_t TarroBaseDevice::AllocateReceiveRanges()
{
    uint32_t result = AllocateFWMemorySpace(mMidiRange, 0, mMidiReceiveBuffer, sizeof mMidiReceiveBuffer,
                                            mMIDIReceiveHi, mMIDIReceiveLo);
    if (result == kResultOk && mHasAsyncStatus) {
        result = AllocateFWMemorySpace(mStatusRange, 0, mAsyncStatusBuffer, sizeof mAsyncStatusBuffer,
                                       mAsyncReceiveHi, mAsyncReceiveLo);
    }
    return result;
}

// Reads the unit's rate and clock, control word and overload register. A rate or clock is copied
// only when it was decoded; the control fields and overload index are always copied.
void TarroBaseDevice::AdoptUnitState()
{
    LogLabelValue("VexaDeviceHandlePlugIn mRegBaseAddress        ", mRegBaseAddress);
    LogLabelValue("VexaDeviceHandlePlugIn mNodeNum               ", mNodeNum);
    LogLabelValue("VexaDeviceHandlePlugIn mGenerationNumber      ", mGenerationNumber);
    LogLabelValue("VexaDeviceHandlePlugIn mlocalNodeNum          ", mlocalNodeNum);
    LogLabelValue("VexaDeviceHandlePlugIn mMIDIReceiveHi         ", mMIDIReceiveHi);
    LogLabelValue("VexaDeviceHandlePlugIn mMIDIReceiveLo         ", mMIDIReceiveLo);
    if (mHasAsyncStatus) {
        LogLabelValue("VexaDeviceHandlePlugIn mAsyncReceiveHi        ", mAsyncReceiveHi);
        LogLabelValue("VexaDeviceHandlePlugIn mAsyncReceiveLo        ", mAsyncReceiveLo);
    }

    const RateClockReading rateClock = DecodeRateClock(ReadRegister(kRegRateClock));
    const ControlFields control = DecodeControlFields(ReadRegister(kRegControl));
    const uint32_t overload = OverloadIndexFromRegister(ReadRegister(kRegOverload));

    // The unit's own state wins over the settings, and counts as applied.
    for (SettingsBlock* block : {&mWorkingSettings, &mAppliedSettings}) {
        if (rateClock.mClockSource) {
            block->mClockSource = *rateClock.mClockSource;
        }
        if (rateClock.mSampleRate) {
            block->mSampleRate = *rateClock.mSampleRate;
        }
        block->mParameter16 = control.mParameter16;
        block->mMasterFaderMode = control.mMasterFaderMode;
        block->mParameter48 = control.mParameter48;
        block->mCoaxSource = control.mCoaxSource;
        block->mParameter56 = control.mParameter56;
        block->mOverloadThreshold = overload;
    }
    SetStreamRate(mWorkingSettings.mSampleRate);
    SetStreamClock(mWorkingSettings.mClockSource);
    UpdateRateClockValues();
}

// Streaming is stopped before the masks, rate class and rate/clock are written. Recording the
// written copies means StepStreamRegisters sees nothing changed, and clearing the streaming and
// armed flags makes it start and arm the unit.
void TarroBaseDevice::WriteStreamRegisters()
{
    WriteRegister(kRegControl, kControlStopStreaming);
    WriteRegister(kRegInputMask, mInputMask);
    WriteRegister(kRegOutputMask, mOutputMask);
    WriteRegister(kRegRateClass, mRegister21CValue);
    WriteRegister(kRegRateClock, mRateClockValue);
    mWrittenInputMask = mInputMask;
    mWrittenOutputMask = mOutputMask;
    mWritten21C = mRegister21CValue;
    mWrittenRateClock = mRateClockValue;
    mUnitStreaming = 0;
    mArmed = 0;
}

void TarroBaseDevice::PublishStatus()
{
    mStatus.mActiveClock = uint8_t(mWorkingSettings.mClockSource);
    mStatus.mSampleRate = mWorkingSettings.mSampleRate;
    mStatus.mRegisterVersion = mRegisterVersion;
    mStatus.mFpgaVersion = mFpgaVersion;
    mStatus.mArmVersion = mArmVersion;
    mStatus.mHardwareVersion = mHardwareVersion;
    mStatus.mSerial = mSerial;
    mStatus.mUnitKind = uint8_t(mUnitKind);
    mStatus.mParameter64Copy = uint8_t(mWorkingSettings.mParameter64);
    ApplyIndicatorRule(mStatus, mWorkingSettings);
    mStatus.mPresent = 1;
}

// Slot 0 is reserved for a main unit, while expansion units take the first free slot from
// kFirstExpansionSlot on. The serial is made unique again because the driver lock was released
// after identification.
void TarroBaseDevice::EnterUnitTable()
{
    std::lock_guard guard(mDriver.Lock());
    // Another expansion unit may have taken this serial since identification.
    MakeSerialUniqueLocked();
    mStatus.mSerial = mSerial;

    uint32_t slot = DriverContext::kUnitSlots;
    if (mUnitKind == kUnitKindMain) {
        if (mDriver.SlotLocked(0) == nullptr) {
            slot = 0;
        }
    } else {
        for (uint32_t s = DriverContext::kFirstExpansionSlot; s < DriverContext::kUnitSlots; ++s) {
            if (mDriver.SlotLocked(s) == nullptr) {
                slot = s;
                break;
            }
        }
    }

    if (slot == DriverContext::kUnitSlots) {
        // A second main unit, or a sixteenth expansion unit: it runs outside
        // the table, leaves the selection alone and waits for a slot.
        mStatus.mUnitIndex = 0;
        mDriver.AddWaitingLocked(this);
    } else {
        mDriver.SetSlotLocked(slot, this);
        mStatus.mUnitIndex = uint8_t(slot);
        // An expansion unit becomes the selected unit only while no main unit holds slot 0.
        if (slot == 0 || mDriver.SlotLocked(0) == nullptr) {
            SelectUnitLocked();
        }
    }
    UpdateUnitCountsLocked(false);
}

// A known serial reuses its record with the name terminated. A new serial gets a default record at
// the head of the list, and only that case saves the settings, outside the driver lock and from a
// copy.
void TarroBaseDevice::RecordInExpansionList()
{
    bool inserted = false;
    SettingsBlock toSave;
    {
        std::lock_guard guard(mDriver.Lock());
        BrioRecord* list = mStoredSettings.mBrioRecords;
        BrioRecord* known = nullptr;
        for (uint32_t i = 0; i < kBrioListEntries && known == nullptr; ++i) {
            if (list[i].mSerial == mSerial) {
                known = &list[i];
            }
        }
        if (known != nullptr) {
            TerminateBrioName(*known);
            mStatus.mOwnRecord = *known;
        } else {
            mStatus.mOwnRecord = MakeDefaultBrioRecord(mSerial);
            // The new record goes to the head; the last record that is empty
            // or belongs to an absent unit makes room.
            uint32_t dropped = 0;
            // Scans from the last record down to index 1 for a record whose serial has no present
            // unit. If the list holds 8 records and record 7 is free, records 0 to 6 move up one
            // place; if none is free, dropped stays 0 and record 0 is overwritten.
            for (uint32_t i = kBrioListEntries - 1; i >= 1; --i) {
                if (FindUnitBySerialLocked(list[i].mSerial) == nullptr) {
                    dropped = i;
                    break;
                }
            }
            std::memmove(&list[1], &list[0], dropped * sizeof(BrioRecord));
            list[0] = mStatus.mOwnRecord;
            mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
            ShareExpansionListLocked();
            toSave = mStoredSettings;
            inserted = true;
        }
        // A known unit coming back changes the other units' list replies too.
        NotifyOthersOfListChangeLocked();
    }
    if (inserted) {
        SaveSettings(toSave);
    }
}

} // namespace core
