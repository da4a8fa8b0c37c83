// Device commands 0-26. A failing command returns 99 and reaches the caller as
// an invalid-parameter error with no reply bytes; many malformed requests of
// the setting commands are ignored with success.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/BrioRequests.h"
#include "protocol/DeviceCommands.h"
#include "protocol/InputMonitor.h"
#include "protocol/ParameterRecord.h"
#include "protocol/RegisterAccess.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <cstring>
#include <mutex>

namespace core {

namespace {

// Requests arrive as bytes; records are read out of them whole.
template <typename Record>
Record Load(const uint8_t* bytes)
{
    // The record is copied out with memcpy, so the request bytes need no alignment for Record; the
    // caller must already have checked that at least sizeof(Record) bytes are there.
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// Writes the 32-bit value in host byte order, sets the reply length to 4 and always succeeds; each
// caller checks beforehand that the buffer is non-null and holds at least 4 bytes.
uint32_t ReplyWord(uint8_t* buffer, uint32_t value, uint32_t* replyLength)
{
    std::memcpy(buffer, &value, sizeof value);
    *replyLength = sizeof value;
    return kResultOk;
}

} // namespace

// Every case checks the buffer and lengths it needs before doing anything, and any failure returns
// kResultFailed with a reply length of 0. CmdMixerRequest and any unknown command succeed with no
// reply.
uint32_t TarroBaseDevice::DeviceCommand(uint32_t command, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                                        uint32_t* replyLength)
{
    // The Windows layer takes the shared-buffer commands, flagged or not,
    // before they get here; no command below looks at the flag.
    command &= ~protocol::Cmd32BitFlag;
    // Without a reply length, the handlers write into the local unreported instead, so each one
    // can set *replyLength unconditionally; that length is then dropped.
    const bool replyWanted = replyLength != nullptr;
    uint32_t unreported = 0;
    if (!replyWanted) {
        replyLength = &unreported;
    }
    *replyLength = 0;

    switch (command) {
    case protocol::CmdReadLog:
        // The log ring is only read when the caller can learn how many bytes came back; otherwise
        // nothing is read and the call still succeeds.
        return replyWanted ? CmdReadLog(buffer, outLength, replyLength) : kResultOk;
    case protocol::CmdGetChangeCount:
        if (buffer == nullptr || outLength < 4) {
            return kResultFailed;
        }
        // This counter goes up by one for each NotifyStatusChange, so a caller that sees a new
        // value knows the status or settings changed since its last read.
        return ReplyWord(buffer, mStatusChangeCount.load(std::memory_order_acquire), replyLength);
    case protocol::CmdReadSettings: {
        if (buffer == nullptr || outLength < sizeof(SettingsBlock)) {
            return kResultFailed;
        }
        // The settings are taken into a local block first and copied to the reply from there; the
        // reply length is the full block size.
        const SettingsBlock copy = StoredSettingsCopy();
        std::memcpy(buffer, &copy, sizeof copy);
        *replyLength = sizeof copy;
        return kResultOk;
    }
    case protocol::CmdReadStatus:
        if (buffer == nullptr || outLength < sizeof(StatusBlock)) {
            return kResultFailed;
        }
        std::memcpy(buffer, &mStatus, sizeof mStatus);
        *replyLength = sizeof mStatus;
        return kResultOk;
    case protocol::CmdWriteLog:
        // Any length is passed to the ring, zero included, and a null buffer still succeeds
        // without logging anything.
        if (buffer != nullptr) {
            mLogRing.LogText(reinterpret_cast<const char*>(buffer), inLength);
        }
        return kResultOk;
    case protocol::CmdSetEnableFlags:
        // The length must be exactly 4; a longer request fails instead of being truncated.
        if (buffer == nullptr || inLength != 4) {
            return kResultFailed;
        }
        return CmdSetEnableFlags(Load<uint32_t>(buffer));
    case protocol::CmdGetEnableFlags:
        // Unlike the other word replies, the output length must be exactly 4; 8 fails.
        if (buffer == nullptr || outLength != 4) {
            return kResultFailed;
        }
        return ReplyWord(buffer, CmdGetEnableFlags(), replyLength);
    case protocol::CmdWriteMidiOutBlock:
        if (buffer == nullptr) {
            return kResultFailed;
        }
        // Length checks happen in CmdWriteMidiOutBlock: zero succeeds without a write, and
        // anything over the window fails.
        return CmdWriteMidiOutBlock(buffer, inLength);
    case protocol::CmdWriteRegister:
        if (buffer == nullptr) {
            return kResultFailed;
        }
        return CmdWriteRegister(buffer, inLength);
    case protocol::CmdReadRegister:
        // The request and the reply share the buffer: the first 4 bytes carry the register offset
        // in and the value out, so outLength must be exactly 4.
        if (buffer == nullptr || outLength != 4) {
            return kResultFailed;
        }
        return CmdReadRegister(buffer, replyLength);
    case protocol::CmdWriteFlashBuffer:
        if (buffer == nullptr) {
            return kResultFailed;
        }
        return CmdWriteFlashBuffer(buffer, inLength);
    case protocol::CmdSetParameter:
        // CmdSetParameter checks its own input, and a malformed request still succeeds.
        CmdSetParameter(buffer, inLength);
        return kResultOk;
    case protocol::CmdSetPanelAttached:
        // A null or short request is ignored with success; only the first 4 bytes are used.
        if (buffer != nullptr && inLength >= 4) {
            mPanelAttached = Load<uint32_t>(buffer);
        }
        return kResultOk;
    case protocol::CmdSetInputMonitor:
        CmdSetInputMonitor(buffer, inLength);
        return kResultOk;
    case protocol::CmdGetDisplayRevision:
    case protocol::CmdGetOwnDisplayRevision: {
        if (buffer == nullptr || outLength < 4) {
            return kResultFailed;
        }
        // The driver lock is held across the selected-unit lookup and the read, so the chosen unit
        // stays in place while it is read. The plain command reads the selected unit and the Own
        // command reads this one.
        std::lock_guard guard(mDriver.Lock());
        TarroBaseDevice& unit = command == protocol::CmdGetDisplayRevision ? *GetSelectedUnitLocked() : *this;
        return ReplyWord(buffer, unit.mUnitDisplayRevision.load(std::memory_order_acquire), replyLength);
    }
    case protocol::CmdReadDisplayText:
    case protocol::CmdReadOwnDisplayText:
    case protocol::CmdReadDisplayTextW:
    case protocol::CmdReadOwnDisplayTextW: {
        // Two flags sort out the four commands. For example, CmdReadOwnDisplayTextW gives wide
        // true and selected false: the 16-bit text of this unit.
        const bool wide = command == protocol::CmdReadDisplayTextW || command == protocol::CmdReadOwnDisplayTextW;
        const bool selected = command == protocol::CmdReadDisplayText || command == protocol::CmdReadDisplayTextW;
        const uint32_t size = wide ? sizeof(protocol::DisplayTextW) : sizeof(protocol::DisplayText);
        if (buffer == nullptr || outLength < size) {
            return kResultFailed;
        }
        std::lock_guard guard(mDriver.Lock());
        // ReplyDisplayText also takes the unit's surface lock, inside the driver lock held here.
        return ReplyDisplayText(selected ? *GetSelectedUnitLocked() : *this, buffer, wide, replyLength);
    }
    case protocol::CmdSetPanelToggle:
        // Ignored while unplugged; the call succeeds either way.
        CmdSetPanelToggle();
        return kResultOk;
    case protocol::CmdGetBrioListCount:
        if (buffer == nullptr || outLength < 4) {
            return kResultFailed;
        }
        return ReplyWord(buffer, mBrioListChangeCount.load(std::memory_order_acquire), replyLength);
    case protocol::CmdReadBrioList:
        if (buffer == nullptr || outLength < sizeof(protocol::BrioList)) {
            return kResultFailed;
        }
        // The reply length is set to the full list size no matter what CmdReadBrioList fills in.
        CmdReadBrioList(buffer);
        *replyLength = sizeof(protocol::BrioList);
        return kResultOk;
    case protocol::CmdSetBrioRecord:
        if (buffer != nullptr && inLength >= sizeof(BrioRecord)) {
            // Working on a local copy lets the name be terminated without touching the caller's
            // buffer. A record with serial 0 is ignored with success.
            BrioRecord request = Load<BrioRecord>(buffer);
            if (request.mSerial != 0) {
                protocol::TerminateBrioName(request);
                CmdSetBrioRecord(request);
            }
        }
        return kResultOk;
    case protocol::CmdSetBrioLed:
        if (buffer != nullptr && inLength >= sizeof(protocol::BrioLedRequest)) {
            CmdSetBrioLed(buffer);
        }
        return kResultOk;
    case protocol::CmdSwapBrioRecords:
        if (buffer != nullptr && inLength >= sizeof(protocol::BrioSwapRequest)) {
            const auto request = Load<protocol::BrioSwapRequest>(buffer);
            // A swap is done only when both serials are non-zero; otherwise it is ignored with
            // success.
            if (request.mSerialA != 0 && request.mSerialB != 0) {
                CmdSwapBrioRecords(request.mSerialA, request.mSerialB);
            }
        }
        return kResultOk;
    case protocol::CmdMixerRequest:
    default:
        return kResultOk;
    }
}

uint32_t TarroBaseDevice::CmdReadLog(uint8_t* buffer, uint32_t outLength, uint32_t* replyLength)
{
    // With a null buffer the reply length stays 0 and the call still succeeds.
    if (buffer != nullptr) {
        *replyLength = mLogRing.Read(buffer, outLength);
    }
    return kResultOk;
}

uint32_t TarroBaseDevice::CmdSetEnableFlags(uint32_t flags)
{
    // Bits for features the unit lacks are cleared before anything else, so they are never started
    // and never stored. For example, with no MIDI and flags = kEnableMidi, flags becomes 0, MIDI
    // is not started and 0 is stored.
    if (!mHasAudio) {
        flags &= ~protocol::kEnableAudioMask;
    }
    if (!mHasMidi) {
        flags &= ~protocol::kEnableMidi;
    }
    // The first failure counts: a failed audio start must not be hidden by a
    // MIDI start that works.
    uint32_t result = kResultOk;
    auto keepFirstFailure = [&result](uint32_t outcome) {
        if (result == kResultOk) {
            result = outcome;
        }
    };
    const bool wantAudio = (flags & protocol::kEnableAudioMask) != 0;
    // Start and stop are only called on a change of state, so repeating the current flags calls
    // neither, but it still bumps the change count.
    if (wantAudio && !mAudioRunning) {
        keepFirstFailure(StartAudio());
    } else if (!wantAudio && mAudioRunning) {
        keepFirstFailure(StopAudio());
    }
    const bool wantMidi = (flags & protocol::kEnableMidi) != 0;
    if (wantMidi && !mMidiRunning) {
        keepFirstFailure(StartMidi());
    } else if (!wantMidi && mMidiRunning) {
        keepFirstFailure(StopMidi());
    }
    // The flags are stored even if a start failed; CmdGetEnableFlags then hides the bits of the
    // parts that are not running.
    mEnableFlags = flags;
    mStatus.mEnableFlags = flags;
    NotifyStatusChange();
    return result;
}

uint32_t TarroBaseDevice::CmdGetEnableFlags() const
{
    // For example, if the stored flags include audio but StartAudio failed so audio is not
    // running, the reply has the audio bits cleared.
    uint32_t flags = mEnableFlags;
    if (!mAudioRunning) {
        flags &= ~protocol::kEnableAudioMask;
    }
    if (!mMidiRunning) {
        flags &= ~protocol::kEnableMidi;
    }
    return flags;
}

uint32_t TarroBaseDevice::CmdWriteMidiOutBlock(const uint8_t* bytes, uint32_t length)
{
    // While unplugged, or for an empty block, the call succeeds without a write; a block larger
    // than the MIDI-out window fails.
    if (!mPlugged || length == 0) {
        return kResultOk;
    }
    if (length > protocol::kMidiOutWindowBytes) {
        return kResultFailed;
    }
    WriteBlock(Handle(RequestPurpose::BlockWrite), protocol::kMidiOutWindow, bytes, length);
    return kResultOk;
}

uint32_t TarroBaseDevice::CmdWriteRegister(const uint8_t* request, uint32_t inLength)
{
    // A request of any size other than one RegisterAccess record is ignored with success, as it is
    // while unplugged.
    if (!mPlugged || inLength != sizeof(protocol::RegisterAccess)) {
        return kResultOk;
    }
    const auto access = Load<protocol::RegisterAccess>(request);
    // A write to the MIDI mapping register is also recorded in the status block and reported as a
    // change, before the register itself is written.
    if (access.mOffset == protocol::kRegMidiMapping) {
        mStatus.mMidiMapping = access.mValue;
        NotifyStatusChange();
    }
    WriteRegister(access.mOffset, access.mValue);
    return kResultOk;
}

uint32_t TarroBaseDevice::CmdReadRegister(uint8_t* buffer, uint32_t* replyLength)
{
    // While unplugged the call succeeds with reply length 0, so the caller gets no value.
    if (!mPlugged) {
        return kResultOk;
    }
    // The offset is read from the first 4 bytes before ReplyWord overwrites them with the register
    // value.
    return ReplyWord(buffer, ReadRegister(Load<uint32_t>(buffer)), replyLength);
}

uint32_t TarroBaseDevice::CmdWriteFlashBuffer(const uint8_t* bytes, uint32_t length)
{
    if (!mPlugged) {
        return kResultOk;
    }
    if (length > protocol::kFlashWindowBytes) {
        return kResultFailed;
    }
    // A block that did not reach the unit must not answer success.
    return WriteBlock(Handle(RequestPurpose::BlockWrite), protocol::kFlashWindow, bytes, length);
}

void TarroBaseDevice::CmdSetParameter(const uint8_t* request, uint32_t inLength)
{
    // A request that is null, short, or has the wrong tag or format version is dropped without any
    // change.
    if (request == nullptr || inLength < sizeof(protocol::ParameterRecord)) {
        return;
    }
    const auto parameter = Load<protocol::ParameterRecord>(request);
    if (parameter.mTag != protocol::kTag || parameter.mVersion != protocol::kFormatVersion) {
        return;
    }
    // Stored in every unit under the lock, those waiting for a slot too, so
    // that no unit's image drifts apart; the pumps are kicked after it,
    // since a kick runs the platform's write (and what a settings step
    // calls) in this thread.
    TarroBaseDevice* others[DriverContext::kUnitSlots + DriverContext::kWaitingUnits] = {};
    uint32_t pinned = 0;
    bool stored;
    {
        std::lock_guard guard(mDriver.Lock());
        // Only this unit's store result decides whether any pump is kicked; the other units'
        // results are not looked at.
        stored = StoreParameterValue(parameter.mId, parameter.mValue);
        NotifyStatusChange();
        auto reach = [&](TarroBaseDevice* unit) {
            // Empty slots and this unit (which may sit in a slot) are skipped, so this unit is
            // stored only once.
            if (unit != nullptr && unit != this) {
                unit->StoreParameterValue(parameter.mId, parameter.mValue);
                unit->NotifyStatusChange();
                // The pin keeps the unit usable after the driver lock is released, until the
                // matching Unpin below; each pinned unit is unpinned exactly once.
                unit->PinLocked();
                others[pinned++] = unit;
            }
        };
        for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
            reach(mDriver.SlotLocked(slot));
        }
        for (uint32_t i = 0; i < mDriver.WaitingCountLocked(); ++i) {
            reach(mDriver.WaitingLocked(i));
        }
    }
    // The kicks run after the lock is released.
    if (stored && mPlugged) {
        KickSettingsPump();
    }
    for (uint32_t i = 0; i < pinned; ++i) {
        if (stored && others[i]->mPlugged) {
            others[i]->KickSettingsPump();
        }
        others[i]->Unpin();
    }
    // The settings are saved from this unit's copy even when the store reported false.
    SaveSettings(StoredSettingsCopy());
}

void TarroBaseDevice::CmdSetInputMonitor(const uint8_t* request, uint32_t inLength)
{
    // While unplugged, or for a null or short request, nothing is written.
    if (!mPlugged || request == nullptr || inLength < sizeof(protocol::InputMonitorRequest)) {
        return;
    }
    WriteRegister(protocol::kRegInputMonitor, protocol::MonitorControl(Load<protocol::InputMonitorRequest>(request)));
}

void TarroBaseDevice::CmdSetPanelToggle()
{
    if (mPlugged) {
        // This sets the count to 1 rather than adding to it, as OnUnitEvent does.
        mStatus.mPanelToggleCount = 1;
        NotifyStatusChange();
    }
}

// The cell pointer is the one last handed to OnDisplayChanged; until then it is null and the read
// fails. The narrow form keeps the low byte of each 16-bit cell, so 0x0041 gives 0x41 and 0x263A
// gives 0x3A.
uint32_t TarroBaseDevice::ReplyDisplayText(TarroBaseDevice& unit, uint8_t* reply, bool wide, uint32_t* replyLength)
{
    // Inside the driver lock: the surface lock, so the host's write in
    // progress is not copied half-way. Nothing is queued under it here.
    std::lock_guard guard(unit.mSurfaceLock);
    const uint16_t* cells = unit.mDisplayCells;
    if (cells == nullptr) {
        return kResultFailed;
    }
    if (wide) {
        std::memcpy(reply, cells, sizeof(protocol::DisplayTextW));
        *replyLength = sizeof(protocol::DisplayTextW);
    } else {
        for (uint32_t cell = 0; cell < protocol::kDisplayCells; ++cell) {
            reply[cell] = uint8_t(cells[cell]);
        }
        *replyLength = sizeof(protocol::DisplayText);
    }
    return kResultOk;
}

} // namespace core
