#pragma once
// The platform-neutral heart of the bus driver: one object per unit on the bus,
// holding what the driver knows of the unit and the unit logic. It never calls
// a platform: every bus, memory, registry and timing service is one of its own
// virtual operations, answered here with 0 (success, no effect) and supplied
// by the platform layer that derives from it.
//
// The virtual operations are declared in their slot order; the platform layer
// relies on it. The groups headed "Platform" are the bus, memory, registry and
// lock services the Windows layer supplies; the others are the unit logic's
// own, and where the Windows layer supplies or wraps one, its group says so.

#include "busdriver/core/DeliveryTurns.h"
#include "busdriver/core/DriverContext.h"
#include "busdriver/core/FrameList.h"
#include "busdriver/core/HandOffRing.h"
#include "busdriver/core/Interleavers.h"
#include "busdriver/core/IsochPacket.h"
#include "busdriver/core/LogRing.h"
#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/MidiOutPump.h"
#include "busdriver/core/PacketSlots.h"
#include "busdriver/core/PlatformTypes.h"
#include "busdriver/core/RegisterPump.h"
#include "busdriver/core/SpinLock.h"
#include "busdriver/core/SurfaceCallbacks.h"
#include "busdriver/core/SurfaceEmulator.h"
#include "busdriver/core/SurfaceOutputRing.h"

#include "protocol/BrioRecord.h"
#include "protocol/DisplayText.h"
#include "protocol/NtStatus.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"

#include <atomic>
#include <mutex>
#include <cstdint>

namespace core {

using protocol::BrioRecord;
using protocol::SettingsBlock;
using protocol::StatusBlock;

class TarroBaseDevice {
public:
    enum class DeviceLock : uint32_t { Surface, Settings };
    // One of the device's spin locks as std::lock_guard takes it.
    class DeviceLockRef {
    public:
        DeviceLockRef(TarroBaseDevice& device, DeviceLock which) : mDevice(device), mWhich(which) {}
        void lock() { mDevice.AcquireDeviceLock(mWhich); }
        void unlock() { mDevice.ReleaseDeviceLock(mWhich); }
        bool HeldByThisThread() const { return mDevice.DeviceLockHeldByThisThread(mWhich); }

    private:
        TarroBaseDevice& mDevice;
        DeviceLock mWhich;
    };

    explicit TarroBaseDevice(DriverContext& driver);
    TarroBaseDevice(const TarroBaseDevice&) = delete;
    TarroBaseDevice& operator=(const TarroBaseDevice&) = delete;

    // ---- Virtual operations, in slot order ----

    virtual ~TarroBaseDevice();

    // Plug-in and unplug, audio and MIDI switching.
    virtual uint32_t HandlePlugIn();
    virtual uint32_t HandleUnPlug();
    virtual uint32_t StartAudio();
    virtual uint32_t StopAudio();
    virtual uint32_t StartMidi();
    virtual uint32_t StopMidi();
    virtual uint32_t RefreshAfterReset();

    // Receive addresses.
    virtual void ResendReceiveAddresses();
    // The pumps' steps (RunAddressPump, RunLedPump, RunFaderPump) issue at
    // most one write each; their write completions run the next one.
    virtual StepResult RunAddressPump();

    // Device commands 0-26. `buffer` (or null) holds max(inLength, outLength)
    // bytes, the request first; `replyLength` gets the reply bytes written.
    virtual uint32_t DeviceCommand(uint32_t command, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                                   uint32_t* replyLength);

    // Buffer completions. The Windows layer supplies SignalForIsocReinitialize
    // (a work item restarts the streams). OnTransmitRebuild, called before
    // empty transmit packets are written, is empty in every layer.
    virtual void HandleInputBufferACallback();
    virtual void HandleInputBufferBCallback();
    virtual void HandleOutputBufferACallback();
    virtual void HandleOutputBufferBCallback();
    virtual void SignalForIsocReinitialize();
    virtual void OnTransmitRebuild();
    virtual void NotifyStatusChange();

    // Stream engine. The Windows layer wraps ProcessBuffer (the period lock
    // around the core's engine, the host clients' period work after it),
    // MoveSamples (the host clients' channel halves around the core's move)
    // and InitFrameList (the core's, under the period lock), and supplies
    // SubmitBuffers, which hands the lists back to the bus.
    virtual void WriteEmptyPackets(uint8_t* const* slots, uint32_t count, uint32_t* lengths);
    virtual void MoveSamples(uint32_t half, FrameList& inputList, FrameList& outputList);
    virtual void DecodeUnitStatus();
    virtual void SurfaceStep();
    virtual void ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle);
    virtual void SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths);
    virtual void ResetStreamMeasurement();
    virtual void InitStreamState();
    virtual void InitFrameList(FrameList& list, uint32_t mask, uint32_t count);
    virtual void SetBufferFrames(uint32_t frames);
    virtual void SetStreamRate(uint32_t hz);
    virtual void SetStreamClock(uint32_t clock);
    virtual void SetInputChannelMask(uint32_t mask);
    virtual void SetOutputChannelMask(uint32_t mask);

    // What the unit writes into the host's receive ranges, taken and handed
    // on at once.
    virtual void OnMidiReceived(uint32_t count);
    virtual void OnAsyncStatusReceived(uint32_t count);
    // The same in two halves, for a platform layer that holds a spin lock
    // around its copy into the receive buffers: the records are taken under
    // it (one writer at a time), and what they queued for the host's clients
    // is handed on once it is released, since those clients' notifications
    // must not run under a spin lock.
    virtual void TakeMidiReceived(uint32_t count);
    virtual void TakeAsyncStatusReceived(uint32_t count);
    void HandOnReceived();

    // Stream channel registers.
    virtual void SetRecordIsoChannel(uint32_t channel, uint32_t speed);
    virtual void SetPlaybackIsoChannel(uint32_t channel, uint32_t speed);
    virtual uint32_t EnableRecordStream(WriteCompletion completion, void* context);
    virtual uint32_t DisableRecordStream(WriteCompletion completion, void* context);
    virtual uint32_t EnablePlaybackStream(WriteCompletion completion, void* context);
    virtual uint32_t DisablePlaybackStream(WriteCompletion completion, void* context);

    // Register pumps and MIDI out.
    virtual void SetLed(uint16_t led, uint8_t state);
    virtual void ForceLed(uint16_t led, uint8_t state);
    virtual void KickLedPump();
    virtual StepResult RunLedPump();
    virtual void SetFader(uint32_t index, uint32_t position);
    virtual void KickFaderPump();
    virtual StepResult RunFaderPump();
    // 0, or 99 when the MIDI-out ring is full and the event was not queued.
    virtual uint32_t PutMIDIEvent(MIDIEvent event);
    virtual void KickMidiOutPump();
    // From the completion of each MIDI-out block: the ring moves on and the
    // next block leaves.
    virtual void RunMidiOutPump();

    // Settings application. The Windows layer supplies BufferSizeChanged and
    // StreamMasksChanged, which reach its host clients.
    virtual void StoreParameter(uint32_t id, uint32_t value);
    virtual void KickSettingsPump();
    // One step of the settings pump: at most one register write issued.
    virtual StepResult ApplySettings();
    virtual void BufferSizeChanged();
    virtual void StreamMasksChanged();

    // Log ring.
    virtual void LogText(const char* text);
    virtual void LogValue(uint32_t value);
    virtual void LogLabelValue(const char* label, uint32_t value);
    virtual void LogDecimal(int32_t value);
    virtual void LogLabelDecimal(const char* label, int32_t value);

    // Platform: settings persistence.
    virtual uint32_t LoadSettings(SettingsBlock& block);
    virtual uint32_t SaveSettings(const SettingsBlock& block);

    // Platform: hooks and bus position.
    virtual uint32_t BeforePlugIn();
    virtual uint32_t AfterUnPlug();
    virtual uint32_t BeforeIdentify();
    virtual uint32_t ExtractNodeAndGenerationIDs();
    virtual uint32_t InitRegisterBase();
    virtual uint32_t AfterAudioSetup();
    virtual uint32_t BeforeUnPlugRelease();

    // Platform: requests, streams, address ranges, packet memory.
    virtual uint32_t CreateRequestHandle(RequestHandle& handle);
    virtual void ReleaseRequestHandle(RequestHandle& handle);
    virtual uint32_t CreateIsochStream(IsochStream& stream, StreamDirection direction);
    virtual void ReleaseIsochStream(IsochStream& stream);
    virtual uint32_t AllocateFWMemorySpace(AddressRange& range, uint32_t flags, uint8_t* purposeBuffer,
                                           uint32_t length, uint32_t& addressHi, uint32_t& addressLo);
    virtual void FreeFWMemorySpace(AddressRange& range);
    virtual uint32_t AllocatePacketPage(PacketPage& page, uint32_t size, PacketMemory which);
    virtual void FreePacketPage(PacketPage& page);
    virtual uint32_t AllocateIsochResources(IsochStream stream, StreamDirection direction);
    virtual uint32_t StartIsochStreams();
    virtual uint32_t StopIsochStreams();
    virtual uint32_t FreeIsochResources(IsochStream stream, StreamDirection direction);
    virtual uint32_t WaitForBufferCompletions();
    // A short wait of the calling thread, below DISPATCH_LEVEL only.
    virtual void Delay(uint32_t microseconds);

    // MIDI towards the host clients: the Windows layer supplies
    // DeliverMIDIToHost.
    virtual void DeliverMIDIToHost(MIDIEvent event);
    virtual void OnPanelKey();

    // Platform: register I/O. Reads of an unreachable unit answer 0.
    virtual uint32_t ReadQuadlet(RequestHandle handle, uint32_t offset);
    virtual void WriteQuadlet(RequestHandle handle, uint32_t offset, uint32_t value);
    // 0 once every byte reached the unit, else 99.
    virtual uint32_t WriteBlock(RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length);
    virtual uint32_t WriteQuadletAsync(RequestHandle handle, uint32_t offset, uint32_t* value,
                                       WriteCompletion completion, void* context);
    virtual uint32_t WriteBlockAsync(RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length,
                                     WriteCompletion completion, void* context);

    // Surface events and selection. The Windows layer wraps SendToHost, to
    // catch a delivery made under a spin lock.
    virtual void OnDisplayChanged(const uint16_t* cells);
    virtual void SendToHost(uint8_t b1, uint8_t b2, uint8_t b3);
    virtual void OnUnitEvent(uint16_t kind, uint16_t value);
    virtual void SelectUnit();
    virtual TarroBaseDevice* GetSelectedUnit();

    // Platform: the MIDI port name of an expansion unit.
    virtual uint32_t SetMidiPortName(const BrioRecord& record);

    // Platform: the functional device's mutex, which serialises enable-flag
    // changes and the buffer-size re-application. Recursive for its owner.
    virtual void LockDeviceMutex();
    virtual void UnlockDeviceMutex();

    // Platform: the device's two spin locks (surface, settings). A platform
    // whose spin locks raise the holder's level supplies its own, as it does
    // the driver lock; the core's own spin lock serves where none is.
    virtual void AcquireDeviceLock(DeviceLock which);
    virtual void ReleaseDeviceLock(DeviceLock which);
    virtual bool DeviceLockHeldByThisThread(DeviceLock which) const;

    // ---- Not virtual ----

    // The unit in slots 1-15 with this serial, or null. The pointer stays
    // valid only while the caller holds the driver lock (the Locked form).
    TarroBaseDevice* FindUnitBySerial(uint32_t serial);
    TarroBaseDevice* FindUnitBySerialLocked(uint32_t serial);
    // For callers that already hold the driver lock.
    void SelectUnitLocked();
    TarroBaseDevice* GetSelectedUnitLocked();

    // The rate-and-clock and rate-class register values for the stream's rate
    // and clock.
    void UpdateRateClockValues();

    DriverContext& Driver() { return mDriver; }

    // A unit found under the driver lock stays alive after the lock is
    // released while it is pinned: its unplug waits for the pins to go.
    void PinLocked() { mPins.fetch_add(1, std::memory_order_acq_rel); }
    void Unpin() { mPins.fetch_sub(1, std::memory_order_acq_rel); }

    // Read-only views for the platform layer, the rig and tests. Records that
    // other units write (the stored list, the selection) are read under the
    // driver lock by cross-unit code.
    const StatusBlock& Status() const { return mStatus; }
    const SettingsBlock& StoredSettings() const { return mStoredSettings; }
    const SettingsBlock& WorkingSettings() const { return mWorkingSettings; }
    const SettingsBlock& AppliedSettings() const { return mAppliedSettings; }
    uint32_t UnitKind() const { return mUnitKind; }
    uint32_t Serial() const { return mSerial; }
    bool IsPlugged() const { return mPlugged != 0; }
    bool IsAudioRunning() const { return mAudioRunning != 0; }
    bool IsMidiRunning() const { return mMidiRunning != 0; }
    uint32_t StatusChangeCount() const { return mStatusChangeCount.load(std::memory_order_acquire); }
    uint32_t BrioListChangeCount() const { return mBrioListChangeCount.load(std::memory_order_acquire); }
    uint32_t UnitDisplayRevision() const { return mUnitDisplayRevision.load(std::memory_order_acquire); }
    SurfaceLayout Layout() const { return mSurfaceLayout; }
    const SurfaceCallbacks& Callbacks() const { return mSurface.mCallbacks; }
    const SurfaceEmulator& Surface() const { return mSurface; }
    LogRing& Log() { return mLogRing; }
    // The surface emulation's protocol mode bit (0: it sends and accepts nothing).
    uint32_t SurfaceModeBit() const { return SurfaceMode(mSurface); }
    bool SettingsPumpBusy() const { return mSettingsPump.IsBusy(); }
    uint32_t EnableFlags() const { return mEnableFlags; }

    // The stream engine, as the platform layer, the clients and tests see it.
    // The buffer size in use is the requested one within the range the rate
    // allows; every reader of the period length takes this one.
    uint32_t BufferFramesInUse() const { return mBufferFramesInUse.load(std::memory_order_acquire); }
    uint32_t MeasuredRate() const { return mMeasuredRate; }
    uint32_t SyncState() const { return mSyncState; }
    bool IsStreamBroken() const { return mStreamBroken.load(std::memory_order_acquire) != 0; }
    const uint32_t* UnitStatusTable() const { return mUnitStatus; }
    // The array of one device channel and half that the core's own move
    // fills (input) or reads (output): kMaxBufferFrames words, or null. An
    // enabled input channel without an array is dropped, an enabled output
    // channel without one sends silence.
    void AttachChannelArray(StreamDirection direction, uint32_t half, uint32_t channel, uint32_t* words);

    // ---- Register pumps and MIDI ----

    // The WDM audio driver's MIDI send: kStatusBufferOverflow when the ring is
    // full, else kStatusSuccess.
    protocol::NtStatus SendMIDIEvent(uint8_t header, uint8_t b1, uint8_t b2, uint8_t b3);
    uint32_t MidiOutQueued() const { return mMidiOut.Queued(); }
    // Host events on the surface's cable that the surface took.
    uint32_t HostMidiCount() const { return mHostMidiCount.load(std::memory_order_acquire); }
    // Surface output dropped because the output ring was full.
    uint32_t SurfaceOutputDropped() const { return mSurfaceOutput.Dropped(); }
    // The unit's MIDI records dropped because the MIDI-in ring was full.
    uint32_t MidiInDropped() const { return mMidiInDropped.load(std::memory_order_relaxed); }

protected:
    // A frame list built for this run's buffer size and filled for the
    // channels the stream has now; only such a list is moved.
    bool InputListIsCurrent(const FrameList& list) const;
    bool OutputListIsCurrent(const FrameList& list) const;
    // The core's move of one buffer through the attached arrays, without the
    // scan that follows it; false when the lists were not current.
    bool MoveChannelArrays(uint32_t half, FrameList& inputList, FrameList& outputList);
    // The unit's status words of a current input list, its channels'
    // samples into the discard words.
    void TakeStatusOnly(const FrameList& inputList);
    // Silence into every frame the list describes, at the width it was built for.
    static void SilenceOutputList(const FrameList& list);

    // Plug-in, by step.
    void TakeSettingsAtPlugIn();
    uint32_t OpenRegisterAccess();
    void IdentifyUnit();
    void MakeSerialUniqueLocked();
    void LogIdentity();
    uint32_t CreatePurposeHandles();
    uint32_t CreateMainUnitStreams();
    bool AllocatePacketPages();
    void CarveAllPacketSlots();
    uint32_t AllocateReceiveRanges();
    void AdoptUnitState();
    void WriteStreamRegisters();
    void FillSurfaceCallbacks();
    void PublishStatus();
    void EnterUnitTable();
    void RecordInExpansionList();

    // Unplug, by step.
    void LeaveUnitTable();
    void ReleaseHandlesStreamsAndRanges();
    void ReleasePacketPages();
    bool HoldsPlugInResources() const;

    // The unit table.
    void RemoveFromTableLocked();
    // Whether a unit other than this one, in slots 1-15 or waiting for one,
    // has this serial.
    bool SerialTakenLocked(uint32_t serial);
    // The first waiting unit of the kind `slot` takes enters it as it would
    // have at plug-in; returned pinned for FinishAdmission, or null.
    TarroBaseDevice* AdmitWaitingUnitLocked(uint32_t slot);
    void TakeSettingsOfLocked(TarroBaseDevice& first);
    // What the admission does outside the driver lock; unpins.
    void FinishAdmission();
    // Every unit in the table gets the new count; the others are notified.
    void UpdateUnitCountsLocked(bool raiseOthersListCounts);
    // Copies this unit's expansion list (the list bytes only) into every other
    // unit of the table.
    void ShareExpansionListLocked();
    void NotifyOthersOfListChangeLocked();

    // The stream engine, by step. `frames` is the run's buffer size.
    struct ReceiveResult {
        uint32_t mFrames = 0;       // frames the half's packets carried
        bool mOverflow = false;     // a packet the lists could not describe
    };
    ReceiveResult ParseReceiveList(uint32_t half, uint32_t frames);
    void CountStreamError(uint32_t& errors);
    void MeasureRate(uint32_t half, uint32_t receivedFrames, uint32_t frames);
    void RunHealthyHalfA(uint32_t rxStartCycle, uint32_t txStartCycle, uint32_t frames);
    void RunHealthyHalfB(uint32_t frames);
    void RestartHalfB(uint32_t frames);
    void PreloadOutputListA(uint32_t frames);
    void BuildTransmitPackets(uint32_t half, uint32_t frames);
    // Packets for `frames` frames at the measured rate, with the extra packets
    // of buffers of `bufferFrames`.
    uint32_t PacketsForBuffer(int64_t frames, uint32_t bufferFrames) const;
    void ResynchroniseStep();
    void StepStreamRegisters();
    // False when the write could not be issued.
    bool IssueStreamRegisterWrite(uint32_t offset, uint32_t value);
    static void StreamRegisterWriteDone(void* context, uint32_t status);
    void InitAllFrameLists();
    void EmptyBlockRing() { mRingWrite = mRingRead = 0; }
    // The unit status words of the last moved buffer into mUnitStatus.
    void CarryUnitStatus();

    FrameList& InputList(uint32_t half) { return half == 0 ? mInputListA : mInputListB; }
    FrameList& OutputList(uint32_t half) { return half == 0 ? mOutputListA : mOutputListB; }
    uint32_t& RxPackets(uint32_t half) { return half == 0 ? mRxPacketsA : mRxPacketsB; }
    uint32_t& TxPackets(uint32_t half) { return half == 0 ? mTxPacketsA : mTxPacketsB; }
    uint8_t* const* RxSlots(uint32_t half) const { return half == 0 ? mRxSlotsA : mRxSlotsB; }
    uint8_t* const* TxSlots(uint32_t half) const { return half == 0 ? mTxSlotsA : mTxSlotsB; }
    uint32_t* TxLengths(uint32_t half) { return half == 0 ? mTxLengthsA : mTxLengthsB; }

    // Buffer completions.
    enum class CompletedList : uint32_t { InputA, InputB, OutputA, OutputB };
    void PairCompletion(CompletedList list);
    uint32_t& CompletionCount(bool input, uint32_t half);
    uint32_t RxStartCycleOf(uint32_t half) const;
    uint32_t TxStartCycleOf(uint32_t half) const;

    // What StoreParameter and SetLed store, without the kick: true when
    // something changed that the pump must write. For callers under the
    // driver lock, which kick only after releasing it.
    bool StoreParameterValue(uint32_t id, uint32_t value);
    bool SetLedWanted(uint16_t led, uint8_t state);
    // The pins taken on this unit by commands of other units are gone.
    void WaitForPins() const;

    uint32_t CreateHandle(RequestPurpose purpose);
    RequestHandle Handle(RequestPurpose purpose) const { return mRequestHandles[uint32_t(purpose)]; }
    uint32_t ReadRegister(uint32_t offset);
    void WriteRegister(uint32_t offset, uint32_t value);

    // ---- The driver ----
    DriverContext& mDriver;

    // ---- Identity and capabilities ----
    uint32_t mUnitKind = 0;
    uint32_t mRegisterVersion = 0;
    uint32_t mFpgaVersion = 0;
    uint32_t mArmVersion = 0;
    uint32_t mHardwareVersion = 0;
    uint32_t mGuidHigh = 0;
    uint32_t mGuidLow = 0;
    uint32_t mSerial = 0;
    uint32_t mHasAudio = 0;
    uint32_t mHasMidi = 0;
    uint32_t mHasAsyncStatus = 0;
    uint32_t mStatusInStream = 0;

    // ---- Lifecycle ----
    uint32_t mPlugged = 0;
    std::atomic<uint32_t> mPins{0};
    uint32_t mIsochResourcesHeld = 0;
    uint32_t mAudioRunning = 0;
    uint32_t mMidiRunning = 0;
    // Set by a command, read by the period's completion on another processor
    // for the surface's test sweeps.
    std::atomic<uint32_t> mEnableFlags{0};
    uint32_t mPanelAttached = 0;

    // ---- Bus position and receive addresses ----
    uint32_t mGenerationNumber = 0;
    uint32_t mlocalNodeNum = 0;
    uint32_t mNodeNum = 0;
    uint32_t mRegBaseAddress = 0;
    uint32_t mMIDIReceiveHi = 0;
    uint32_t mMIDIReceiveLo = 0;
    uint32_t mAsyncReceiveHi = 0;
    uint32_t mAsyncReceiveLo = 0;

    // ---- Settings and status ----
    SettingsBlock mStoredSettings;  // what clients read, and what is persisted
    SettingsBlock mWorkingSettings; // what the unit should run with
    SettingsBlock mAppliedSettings; // what has been applied to the unit
    StatusBlock mStatus;
    std::atomic<uint32_t> mStatusChangeCount{0};
    std::atomic<uint32_t> mBrioListChangeCount{0};
    std::atomic<uint32_t> mUnitDisplayRevision{0};
    const uint16_t* mDisplayCells = nullptr; // the surface's 110 cells, once handed over

    // ---- Platform resources held ----
    RequestHandle mRequestHandles[kRequestPurposes] = {};
    uint32_t mRequestHandleHeld[kRequestPurposes] = {};
    IsochStream mInputStream = nullptr;
    IsochStream mOutputStream = nullptr;
    uint32_t mInputStreamHeld = 0;
    uint32_t mOutputStreamHeld = 0;
    AddressRange mMidiRange = nullptr;
    AddressRange mStatusRange = nullptr;
    PacketPage mInputPages[kPacketPagesPerDirection] = {};
    PacketPage mOutputPages[kPacketPagesPerDirection] = {};
    uint32_t mPageFailure = 0;
    uint32_t mMaxReceivePacket = kReceivePacketBytes;
    uint32_t mMaxTransmitPacket = kTransmitPacketBytes;

    // ---- Receive buffers and the unit status table ----
    uint8_t mMidiReceiveBuffer[4096] = {};
    uint8_t mAsyncStatusBuffer[256] = {};
    // The unit's MIDI events on their way to the host's clients, in order:
    // room for four writes that fill the receive buffer.
    static constexpr uint32_t kMidiInEntries = 4 * sizeof mMidiReceiveBuffer / 8;
    HandOffRing<MIDIEvent, kMidiInEntries> mMidiIn;
    std::atomic<uint32_t> mMidiInDropped{0};
    // One step of the drainer: one event delivered.
    StepResult DrainMidiIn();
    // The drainers write no register: they borrow the pumps' kick, which runs
    // one pass at a time and one more pass when kicked meanwhile, so that an
    // entry queued while a pass delivers is never left behind. Their steps
    // never answer Issued, so no completion is ever due.
    RegisterPump mMidiInDrain{[this] { return DrainMidiIn(); }};
    // The MIDI-in and surface-output drainers take turns at the host.
    static constexpr uint32_t kMidiInDrainer = 1;
    static constexpr uint32_t kSurfaceDrainer = 2;
    DeliveryTurns mDeliveryTurns;
    // One step of `drainer` within its turn: `deliver` hands on one entry or
    // more, false when none was left (the run then ends).
    template <class Deliver>
    StepResult DeliverInTurn(uint32_t drainer, Deliver&& deliver)
    {
        if (!mDeliveryTurns.Take(drainer)) {
            return StepResult::Done;
        }
        if (deliver()) {
            return StepResult::NotIssued; // the pump takes the next at once, in this turn
        }
        EndDeliveryTurn();
        return StepResult::Done;
    }
    // Ends the run in turn and kicks the drainers that found the turn taken.
    void EndDeliveryTurn();
    uint32_t mUnitStatus[64] = {}; // 64 words (main) or 128 halfwords (expansion)

    // ---- Log ring ----
    LogRing mLogRing;

    // ---- Register pumps ----
    static constexpr uint32_t kLeds = 128;
    static constexpr uint32_t kFaders = 9;
    uint8_t mLedWanted[kLeds] = {};
    uint8_t mLedSent[kLeds] = {};
    uint8_t mLedGroupDirty[kLeds / 16] = {};
    uint8_t mLedAddress[kLeds] = {};
    uint32_t mFaderWanted[kFaders] = {};
    uint32_t mFaderSent[kFaders] = {};
    uint8_t mFaderDirty[kFaders] = {};
    uint8_t mTouched[kFaders] = {};
    uint8_t mFaderResync[kFaders] = {};

    // ---- Register pumps and MIDI: the pumps and their write words ----
    // Receive-address items, in the order the pump writes them.
    enum AddressItem : uint32_t {
        kMidiAddressHigh,
        kMidiAddressLow,
        kMidiEnable,
        kStatusAddressHigh,
        kStatusAddressLow,
        kStatusEnable,
        kAddressItems,
    };
    static constexpr uint32_t kNoLedAddress = 0xFF;

    class MidiOutBlockWriter final : public MidiOutWriter {
    public:
        explicit MidiOutBlockWriter(TarroBaseDevice& device) : mDevice(device) {}
        uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length) override
        {
            return mDevice.WriteMidiOutBlock(data, length);
        }

    private:
        TarroBaseDevice& mDevice;
    };

    // Every pump that writes to the unit. Stopped, and waited for, before the
    // handles they write with go; started again once plug-in has reset their
    // cells. What MIDI out still held for the unit is dropped.
    void StopPumps();
    void RestartPumps();
    bool AnyPumpBusy() const;

    // The one quadlet write of a pump's step, on that purpose's handle.
    StepResult IssuePumpWrite(RequestPurpose purpose, uint32_t offset, uint32_t& value, WriteCompletion done);
    uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length);
    uint32_t WriteStreamEnable(RequestPurpose purpose, uint32_t offset, uint32_t value, uint32_t& word,
                               WriteCompletion completion, void* context);
    uint32_t AddressItemValue(uint32_t item) const;
    // The host's MIDI on the surface's cable, routed by the surface's mode.
    void HandleHostMidi(MIDIEvent event);
    static void AddressWriteDone(void* context, uint32_t status);
    static void LedWriteDone(void* context, uint32_t status);
    static void FaderWriteDone(void* context, uint32_t status);
    static void MidiOutWriteDone(void* context, uint32_t status);

    std::atomic<uint32_t> mAddressPending{0}; // bit n: AddressItem n
    uint32_t mAddressValue = 0;
    uint32_t mLedValue = 0;
    uint32_t mFaderValue = 0;
    RegisterPump mAddressPump{[this] { return RunAddressPump(); }};
    RegisterPump mLedPump{[this] { return RunLedPump(); }};
    RegisterPump mFaderPump{[this] { return RunFaderPump(); }};
    MidiOutBlockWriter mMidiOutWriter{*this};
    MidiOutPump mMidiOut{mMidiOutWriter};
    std::atomic<uint32_t> mHostMidiCount{0};

    // Stream channel registers: each enable and disable has its own word, as it
    // has its own request handle, so that they may be in flight together.
    uint32_t mPlaybackIsoChannel = 0;
    uint32_t mPlaybackIsoSpeed = 0;
    uint32_t mRecordEnableValue = 0;
    uint32_t mRecordDisableValue = 0;
    uint32_t mPlaybackEnableValue = 0;
    uint32_t mPlaybackDisableValue = 0;

    // ---- Stream engine ----
    uint32_t mBufferFrames = 2048;
    uint32_t mStreamRate = 44100;
    uint32_t mStreamClock = 1;
    uint32_t mInputMask = 0;
    uint32_t mOutputMask = 0;
    uint32_t mInputChannelCount = 0;
    uint32_t mOutputChannelCount = 0;
    uint32_t mRateClockValue = 0;
    uint32_t mRegister21CValue = 0; // for kRegRateClass (0x21C): 13 up to 50 kHz, else 26; what the unit does with it is not known
    uint32_t mMeasuredRate = 44100;
    uint32_t mFrameCarry = 0;
    int32_t mExpectedDbc = -1;
    uint32_t mNominalPackets = 0;
    uint32_t mRxPacketsA = 0;
    uint32_t mRxPacketsB = 0;
    uint32_t mTxPacketsA = 0;
    uint32_t mTxPacketsB = 0;
    uint8_t* mRxSlotsA[kSlotsPerList] = {};
    uint8_t* mRxSlotsB[kSlotsPerList] = {};
    uint8_t* mTxSlotsA[kSlotsPerList] = {};
    uint8_t* mTxSlotsB[kSlotsPerList] = {};
    uint32_t mTxLengthsA[kSlotsPerList] = {};
    uint32_t mTxLengthsB[kSlotsPerList] = {};
    uint32_t mBlockRing[1000] = {};
    uint32_t mRingWrite = 0;
    uint32_t mRingRead = 0;
    uint32_t mTransmitDbc = 0;
    std::atomic<uint32_t> mStreamBroken{1}; // set by the setters from any thread
    uint32_t mSyncState = 0;
    uint32_t mWindowPackets = 0;
    uint32_t mWindowFrames = 0;
    uint32_t mRateLocked = 0;
    uint32_t mDbcErrors = 0;
    uint32_t mDbsErrors = 0;
    uint32_t mUnitStreaming = 0xFFFFFFFF;
    uint32_t mArmed = 0xFFFFFFFF;
    uint32_t mWrittenInputMask = 0xFFFFFFFF;
    uint32_t mWrittenOutputMask = 0xFFFFFFFF;
    uint32_t mWrittenRateClock = 0xFFFFFFFF;
    uint32_t mWritten21C = 0xFFFFFFFF; // mRegister21CValue as last written; all ones before the first start
    uint32_t mRegisterWriteValue = 0;
    std::atomic<uint32_t> mRegisterWriteBusy{0};
    uint32_t mSettleCount = 0;
    SampleRoutine mInputRoutine = SelectInputRoutine(0);
    SampleRoutine mOutputRoutine = SelectOutputRoutine(0);
    FrameList mInputListA = {};
    FrameList mInputListB = {};
    FrameList mOutputListA = {};
    FrameList mOutputListB = {};
    uint32_t mStatusIndex[kMaxBufferFrames] = {};
    uint32_t mStatusValue[kMaxBufferFrames] = {};
    // The requested size clamped by the reset and by a change of rate; the
    // engine takes it once per run into mEngineFrames, which the move checks
    // its lists against.
    std::atomic<uint32_t> mBufferFramesInUse{2048};
    uint32_t mEngineFrames = 2048;
    // The core's own move: per half and device channel, or null.
    uint32_t* mInputArrays[2][kMaxChannels] = {};
    uint32_t* mOutputArrays[2][kMaxChannels] = {};
    uint32_t mDiscardWords[kMaxBufferFrames] = {};
    // The input routine's table: the status columns around one entry per
    // stream channel, from `channelArrays` (by device channel) or, where that
    // has none, the discard words.
    void FillInputTable(uint32_t** table, uint32_t* const* channelArrays);

    // ---- Buffer completions ----
    uint32_t mInputCompletionsA = 0;
    uint32_t mInputCompletionsB = 0;
    uint32_t mOutputCompletionsA = 0;
    uint32_t mOutputCompletionsB = 0;
    uint32_t mRxStartCycleA = 0;
    uint32_t mRxStartCycleB = 0;
    uint32_t mTxStartCycleA = 0;
    uint32_t mTxStartCycleB = 0;
    uint32_t mStreamLogged = 0;
    // Where the callbacks read the start cycles, supplied by the platform: the
    // first receive slot of each half (its time-stamp word) and the cycle-time
    // field of each transmit list's first descriptor. Null reads as cycle 0.
    const uint8_t* mRxStampSourceA = nullptr;
    const uint8_t* mRxStampSourceB = nullptr;
    const uint32_t* mTxCycleFieldA = nullptr;
    const uint32_t* mTxCycleFieldB = nullptr;
    // Held only to count a completion and compare it with its partners.
    SpinLock mPairingLock;

    // ---- Surface ----
    // The scan's steps after the surface step, each on its own status word.
    void TakeMidiMappingWord(uint32_t word);
    void TakeRateClockWord(uint32_t word);
    void TakeUnitFlagsWord(uint32_t word);
    void RunLedSweep();
    void RunFaderSweep();
    // Resets the surface with the layout and points it at the pump fields.
    void ResetSurface(SurfaceLayout layout);
    void ResetSurfaceLocked(SurfaceLayout layout);

    // The surface lock. Held around every touch of the surface record (reset,
    // scans with the sweeps, host MIDI, the display commands' copy, a mode
    // change); taken inside the driver lock, never around it. Under it the
    // surface's MIDI and unit events only queue, and the LED and fader set
    // operations only store: FlushSurfaceOutput, after the release, kicks the
    // pumps and drains the queue.
    template <class Work>
    void WithSurface(Work&& work)
    {
        {
            std::lock_guard guard(mSurfaceLock);
            work();
        }
        FlushSurfaceOutput();
    }
    void FlushSurfaceOutput();
    // The fader's set operation without its pump kick (the LED's is
    // SetLedWanted); true when a write is due.
    bool StoreFader(uint32_t index, uint32_t position);
    // What the surface's callbacks do: under its lock store or queue, without
    // it act at once.
    void SetLedFromSurface(uint16_t led, uint8_t state);
    void SetFaderFromSurface(uint32_t index, uint32_t position);
    // Inline, so that the callbacks build the entry in its slot: one built
    // apart and copied whole is read back as one word just after its bytes
    // were stored, which the processor cannot forward and waits for.
    void QueueSurfaceOutput(const SurfaceOutputEntry& entry)
    {
        if (!mSurfaceOutput.Push(entry)) {
            LogText("Surface output full: dropped\n");
        }
        if (!mSurfaceLock.HeldByThisThread()) {
            FlushSurfaceOutput();
        }
    }
    // One step of the drainer: every entry queued by then delivered, in one
    // turn.
    StepResult DrainSurfaceOutput();

    DeviceLockRef mSurfaceLock{*this, DeviceLock::Surface};
    SurfaceOutputRing mSurfaceOutput;
    static constexpr uint32_t kKickLedPump = 1;
    static constexpr uint32_t kKickFaderPump = 2;
    std::atomic<uint32_t> mSurfaceKicks{0};
    // A pump that writes no register, as mMidiInDrain.
    RegisterPump mSurfaceDrain{[this] { return DrainSurfaceOutput(); }};

    SurfaceLayout mSurfaceLayout = SurfaceLayout::A;
    SurfaceEmulator mSurface{};
    uint32_t mFramesSinceScan = 0;
    uint32_t mStatusFrames = 0;
    // The unit's last status words as the scans saw them, and the last
    // rate-and-clock value taken from it; kept across plug-ins.
    uint32_t mLastMidiMappingWord = 0;
    uint32_t mLastRateClockWord = 0;
    uint32_t mLastRateClockApplied = 0;
    uint32_t mLastUnitFlagsWord = 0;

    // ---- Settings application and device commands ----
    // Issues the settings write of `value`; the pump goes on from its completion.
    StepResult WriteSetting(uint32_t offset, uint32_t value);
    static void SettingsWriteCompleted(void* context, uint32_t status);
    // A copy of the stored block, for clients and persistence.
    SettingsBlock StoredSettingsCopy();

    uint32_t CmdReadLog(uint8_t* buffer, uint32_t outLength, uint32_t* replyLength);
    uint32_t CmdSetEnableFlags(uint32_t flags);
    uint32_t CmdGetEnableFlags() const;
    uint32_t CmdWriteMidiOutBlock(const uint8_t* bytes, uint32_t length);
    uint32_t CmdWriteRegister(const uint8_t* request, uint32_t inLength);
    uint32_t CmdReadRegister(uint8_t* buffer, uint32_t* replyLength);
    uint32_t CmdWriteFlashBuffer(const uint8_t* bytes, uint32_t length);
    void CmdSetParameter(const uint8_t* request, uint32_t inLength);
    void CmdSetInputMonitor(const uint8_t* request, uint32_t inLength);
    void CmdSetPanelToggle();
    void CmdReadBrioList(uint8_t* reply);
    void CmdSetBrioRecord(const BrioRecord& request);
    void CmdSwapBrioRecords(uint32_t serialA, uint32_t serialB);
    void CmdSetBrioLed(const uint8_t* request);
    // The list edits' end: this unit's list goes to every other unit, each is
    // told, and the block is persisted once the driver lock is released.
    void ShareListChangeLocked();
    // The display cells of `unit` (the selected one or this one).
    uint32_t ReplyDisplayText(TarroBaseDevice& unit, uint8_t* reply, bool wide, uint32_t* replyLength);

    // The three settings copies: stored by commands, applied in completions.
    // Taken after the driver lock when both are held, never across a platform
    // call.
    DeviceLockRef mSettingsLock{*this, DeviceLock::Settings};
    // The core's own two locks, when the platform supplies none.
    SpinLock mCoreDeviceLocks[2];
    uint32_t mSettingsWriteWord = 0; // the settings write in flight reads its value here
    RegisterPump mSettingsPump{[this] { return ApplySettings(); }};
};

} // namespace core
