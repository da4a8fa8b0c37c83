#pragma once
// The client side of the units, written in terms of "send command n on handle
// h": the unit handles, filing of a newly opened handle as the main unit or
// an expansion unit, the record copies the change poll compares, the reads,
// and the change callbacks an owner overrides. The transport is left to the
// derived class. No thread, timer or lock of its own: every operation runs on
// the caller's thread, and all state is the object's own.
//
// The virtual operations are declared in their fixed slot order.

#include "platform/win32/Types.h"
#include "protocol/BrioRecord.h"
#include "protocol/BrioRequests.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"

#include <cstdint>

namespace client {

using win32::HANDLE;
using win32::WCHAR;

inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultFailed = 99;
inline constexpr uint32_t kBrioHandles = 15;
inline constexpr uint32_t kLogBufferBytes = 200;
// The display text and a NUL.
inline constexpr uint32_t kDisplayTextChars = 111;

inline const HANDLE kNoHandle = win32::INVALID_HANDLE_VALUE;

class TarroBaseDriverInterface {
public:
    TarroBaseDriverInterface();
    virtual ~TarroBaseDriverInterface();
    TarroBaseDriverInterface(const TarroBaseDriverInterface&) = delete;
    TarroBaseDriverInterface& operator=(const TarroBaseDriverInterface&) = delete;

    // Filing of a newly opened handle.
    virtual void AddDeviceHandle(HANDLE handle);
    // Into mLogBuffer, its byte count in mLogLength (the bytes carry no NUL):
    // the main unit's first, then each expansion unit's until one has text.
    virtual uint32_t ReadDriverLog();
    virtual void PollDisplay();
    virtual uint32_t ReadDisplayRevision();
    virtual uint32_t ReadDisplayText();
    virtual uint32_t ReadDisplayTextW();
    virtual uint32_t ReadChangeCounterMain();
    virtual uint32_t ReadBrioListCounterMain();
    virtual uint32_t ReadSettingsMain();
    virtual uint32_t ReadStatusMain();
    virtual uint32_t ReadChangeCounter(HANDLE handle);
    virtual uint32_t ReadBrioListCounter(HANDLE handle);
    virtual uint32_t ReadSettings(HANDLE handle, protocol::SettingsBlock* block);
    virtual uint32_t ReadStatus(HANDLE handle, protocol::StatusBlock* block);
    virtual uint32_t ReadBrioList(HANDLE handle, protocol::BrioList* list);
    virtual uint32_t WriteDriverLog(const char* text);
    virtual uint32_t SetEnableFlagsMain(uint32_t flags);
    virtual uint32_t SetEnableFlags(HANDLE handle, uint32_t flags);
    // The call's result only: `flags` holds what the driver answered.
    virtual uint32_t GetEnableFlags(uint32_t* flags);
    virtual uint32_t WriteMidiOutBlock(const uint8_t* bytes, uint32_t length);
    virtual uint32_t WriteRegisterMain(uint32_t offset, uint32_t value);
    virtual uint32_t WriteRegister(HANDLE handle, uint32_t offset, uint32_t value);
    // The register's value, or 0 when the call failed or no value came back:
    // a failure cannot be told from the value 0.
    virtual uint32_t ReadRegisterMain(uint32_t offset);
    virtual uint32_t ReadRegister(HANDLE handle, uint32_t offset);
    virtual uint32_t WriteFlashBuffer(HANDLE handle, const uint8_t* bytes, uint32_t length);
    // The parameters, the list edits and the mixer go to GetFirstOpenHandle().
    virtual uint32_t SetParameter(uint32_t id, uint32_t value);
    virtual uint32_t SetBrioRecord(const protocol::BrioRecord& record);
    virtual uint32_t SwapBrioRecords(const protocol::BrioSwapRequest& request);
    virtual uint32_t SetBrioLed(const protocol::BrioLedRequest& request);
    virtual uint32_t SetMixerLevel(uint32_t channel, uint32_t level);
    virtual uint32_t SetMixerPan(uint32_t channel, uint32_t pan);
    // The switches send nothing and answer 0.
    virtual uint32_t SetMixerSwitchA(uint32_t channel, uint32_t on);
    virtual uint32_t SetMixerSwitchB(uint32_t channel, uint32_t on);
    // First contact with a newly filed main unit; mode 1 tells the bus driver
    // that the panel is attached.
    virtual uint32_t AttachMainUnit(int mode);
    // The main unit's mapping register.
    virtual uint32_t WriteMidiMapping(uint32_t word);
    // The flash steps answer 0 whatever their writes answered; only a block
    // that cannot be read answers 99.
    virtual uint32_t StartFlashErase(HANDLE handle, uint32_t partition);
    // The flash status register; 0 when it could not be read.
    virtual uint32_t ReadFlashStatus(HANDLE handle);
    // `length` is in bytes, but the block is read from `words` as whole words,
    // (length + 3) / 4 of them, and sent rounded up to a multiple of 4: the
    // caller's buffer must hold the rounded-up length. Each word is folded
    // into `*crc`. A length over 0xFFFFFFFC, a null `crc` or null `words`
    // with a length answer 99 and send nothing.
    virtual uint32_t ProgramFlashBlock(HANDLE handle, const uint32_t* words, uint32_t length, uint16_t* crc);
    virtual uint32_t FinishFlashPartition(HANDLE handle);
    virtual void RefreshDevices(int mode);
    // The change poll: one command when nothing changed.
    virtual void PollState();
    // The main handle, else the first expansion handle, else kNoHandle.
    virtual HANDLE GetFirstOpenHandle();
    virtual void CloseAllDevices();
    virtual int IsMainUnitPresent();
    virtual int CountBrioUnits();

    // The transport.
    virtual int PrepareTransport() = 0;
    virtual int OpenDevices(int mode) = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsHandleAlive(HANDLE handle) = 0;
    virtual int CloseMainDevice() = 0;
    virtual int CloseDevice(HANDLE handle) = 0;
    virtual uint32_t SendCommandMain(uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength, uint32_t* replyLength) = 0;
    virtual uint32_t SendCommand(HANDLE handle, uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength,
                                 uint32_t* replyLength) = 0;

    // Change callbacks; the library's are empty.
    virtual void OnDisplayText(const char* text);
    virtual void OnDisplayTextW(const WCHAR* text);
    virtual void OnClockSourceChanged(uint32_t value);
    virtual void OnSampleRateChanged(uint32_t value);
    virtual void OnControlProtocolChanged(uint32_t value);
    virtual void OnParameter16Changed(uint32_t value);
    virtual void OnLatencyChanged(uint32_t value);
    virtual void OnParameter24Changed(uint32_t value);
    virtual void OnParameter28Changed(uint32_t value);
    virtual void OnMasterFaderModeChanged(uint32_t value);
    virtual void OnOverloadThresholdChanged(uint32_t value);
    virtual void OnParameter56Changed(uint32_t value);
    virtual void OnCoaxSourceChanged(uint32_t value);
    virtual void OnParameter48Changed(uint32_t value);
    virtual void OnInputStreamMaskChanged(uint32_t value);
    virtual void OnOutputStreamMaskChanged(uint32_t value);
    virtual void OnParameter64Changed(uint32_t value);
    virtual void OnConverterDelayChanged(uint32_t value);
    virtual void OnSpareEvent1();
    virtual void OnSpareEvent2();
    virtual void OnSpareEvent3();
    virtual void OnSpareEvent4();
    virtual void OnCurrentSampleRateChanged(uint32_t value);
    virtual void OnRegisterVersionChanged(uint32_t value);
    virtual void OnFpgaVersionChanged(uint32_t value);
    virtual void OnArmVersionChanged(uint32_t value);
    virtual void OnHardwareVersionChanged(uint32_t value);
    virtual void OnStatusWord32Changed(uint32_t value);
    virtual void OnEnableFlagsChanged(uint32_t value);
    virtual void OnMidiMappingChanged(uint32_t value);
    virtual void OnUnitCountChanged(uint8_t value);
    virtual void OnUnitIndexChanged(uint8_t value);
    virtual void OnDeviceAliveChanged(uint8_t value);
    virtual void OnUnitPresentChanged(uint8_t value);
    virtual void OnAudioRunningChanged(uint8_t value);
    virtual void OnMidiRunningChanged(uint8_t value);
    virtual void OnSyncLockChanged(uint8_t value);
    virtual void OnActiveClockChanged(uint8_t value);
    virtual void OnIndicator52Changed(uint8_t value);
    virtual void OnIndicator53Changed(uint8_t value);
    virtual void OnIndicator54Changed(uint8_t value);
    virtual void OnIndicator55Changed(uint8_t value);
    virtual void OnParameter64CopyChanged(uint8_t value);
    virtual void OnPanelToggle();
    virtual void OnBrioListChanged(const protocol::BrioList& list);

    // Decoding of a MIDI-programming word. The name comes from the table of
    // the surface layout of mStatus (the polled unit's), null when the word
    // names no control there; the bank name is never null.
    virtual const char* GetControlName(uint32_t word);
    virtual const char* GetControlBankName(uint32_t word);
    virtual bool IsButtonCode(uint32_t word);
    virtual bool IsContinuousCode(uint32_t word);
    virtual bool IsNoteAssignment(uint32_t word);
    virtual bool IsControllerAssignment(uint32_t word);
    virtual bool IsToggledControllerAssignment(uint32_t word);

    HANDLE mMainHandle;
    HANDLE mBrioHandleList[kBrioHandles];
    HANDLE mPolledHandle;
    uint32_t mLogLength;
    uint8_t mLogBuffer[kLogBufferBytes];
    uint32_t mChangeCounter;
    uint32_t mLastChangeCounter;
    uint32_t mBrioListCounter;
    uint32_t mLastBrioListCounter;
    uint32_t mDeviceChangeCount;
    uint32_t mLastDeviceChangeCount;
    int mAttachMode;
    protocol::SettingsBlock mSettings;
    protocol::SettingsBlock mReportedSettings;
    protocol::StatusBlock mStatus;
    protocol::StatusBlock mReportedStatus;
    protocol::StatusBlock mBrioStatus[kBrioHandles];
    protocol::BrioList mBrioList;
    protocol::BrioList mReportedBrioList;
    uint32_t mLastDisplayRevision;
    uint32_t mDisplayRevision;
    char mDisplayText[kDisplayTextChars];
    WCHAR mDisplayTextW[kDisplayTextChars];

private:
    // A whole-record read: 99 on a failed call or a reply shorter than `minimum`.
    uint32_t ReadReply(HANDLE handle, uint32_t command, void* buffer, uint32_t outLength, uint32_t minimum);
    // Compares the watched fields of one group and fires what changed.
    void FireChangedFields(bool mainUnit);
    // A request to the driver as a whole, on the first open handle.
    uint32_t SendToDriver(uint32_t command, const void* request, uint32_t length);
    // The guard word, then the opcode.
    void IssueFlashOpcode(HANDLE handle, uint32_t opcode);
};

} // namespace client
