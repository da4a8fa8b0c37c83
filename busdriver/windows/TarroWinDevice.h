#pragma once
// The Windows layer of the bus driver's device: the device core's platform
// operations carried out through the Windows kernel and its IEEE 1394 bus
// driver, and the state of the Windows-side audio clients (ASIO shared
// buffers, WDM streams, the direct-call client). The most-derived device,
// which lives in the functional device, derives from it and supplies the
// lower device and the delivery of MIDI to the host.
//
// The virtual operations keep the core's slot order; this class appends its
// own after them.

#include "busdriver/core/TarroBaseDevice.h"
#include "busdriver/windows/AudioClientInterface.h"
#include "busdriver/windows/ChannelTables.h"
#include "busdriver/windows/ClientStreamEngine.h"
#include "busdriver/windows/DeferredOutput.h"
#include "busdriver/windows/FunctionalDevice.h"
#include "busdriver/windows/IsochLists.h"
#include "busdriver/windows/KernelLock.h"
#include "busdriver/windows/WinDriverContext.h"

#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace kernel {
class DeviceObject;
class Event;
class FileObject;
class Irp;
class Kernel;
class Mdl;
class Process;
} // namespace kernel
namespace ieee1394 {
struct AddressFifo;
struct Irb;
} // namespace ieee1394

namespace windows {

class HostAddressRange;
class IsochStreamResource;
struct IsochList;

// A referenced kernel event (the ASIO host's wake-up event).
struct EventHolder {
    kernel::Event* mEvent;
};

// One ASIO mapping of a channel's two halves into the host process.
struct AsioMapping {
    uint32_t mChannel;
    kernel::Mdl* mMdlA;
    kernel::Mdl* mMdlB;
    uint64_t mUserA;
    uint64_t mUserB;
};

// The half index the ASIO host reads, alone on a zeroed page of its own so
// that mapping it hands the host nothing else, and its mapping.
struct SharedHalfIndexState {
    uint8_t* mIndex;
    kernel::Mdl* mMdl;
    uint64_t mUserAddress;
};

// The ASIO host that created the buffers: the mappings live in its process,
// and only that process may change or end the session. Changed under the
// device mutex; the process and the file are also read by the commands that
// take no lock (output-ready, info, clock status, constants). The event's
// file is the one whose 257 gave the event held now: its cleanup takes the
// event and the shared-buffer mode with it, session or none.
struct AsioSession {
    std::atomic<kernel::Process*> mProcess{nullptr};
    std::atomic<kernel::FileObject*> mFile{nullptr};
    kernel::FileObject* mEventFile = nullptr;

    void Set(kernel::Process* process, kernel::FileObject* file)
    {
        mFile = file;
        mProcess = process;
    }
    void Clear() { Set(nullptr, nullptr); }
    // A session exists and `file` is not the one that made it.
    bool IsOtherThanOwner(const kernel::FileObject* file) const
    {
        const kernel::FileObject* owner = mFile.load();
        return owner != nullptr && owner != file;
    }
};

class TarroWinDevice : public core::TarroBaseDevice, public AudioClientInterface, private ClientStreamDevice {
public:
    // Input channels 0-17, then output channels 0-17.
    static constexpr uint32_t kChannelSlots = 2 * kDeviceChannels;
    static constexpr uint32_t kConstructorMarkHex = 0x123456;
    static constexpr int32_t kConstructorMarkDecimal = 7890;
    // Each packet memory block: 70 pages of 16384 bytes.
    static constexpr uint32_t kPacketMemoryBytes = 0x118000;
    // The packet lists, as mListPending counts them.
    static constexpr uint32_t kReceiveA = 0;
    static constexpr uint32_t kReceiveB = 1;
    static constexpr uint32_t kTransmitA = 2;
    static constexpr uint32_t kTransmitB = 3;

    // `systemDevice` is the functional device's device object.
    TarroWinDevice(WinDriverContext& driver, kernel::DeviceObject* systemDevice, FunctionalDevice& functionalDevice);

    using core::TarroBaseDevice::PutMIDIEvent;
    using AudioClientInterface::PutMIDIEvent;

    // ---- Virtual operations of the core that this layer supplies, in slot order ----

    ~TarroWinDevice() override;

    void ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle) override;
    void SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths) override;

    uint32_t LoadSettings(core::SettingsBlock& block) override;
    uint32_t SaveSettings(const core::SettingsBlock& block) override;

    uint32_t ExtractNodeAndGenerationIDs() override;
    uint32_t InitRegisterBase() override;
    uint32_t BeforeUnPlugRelease() override;

    uint32_t CreateRequestHandle(core::RequestHandle& handle) override;
    void ReleaseRequestHandle(core::RequestHandle& handle) override;
    uint32_t CreateIsochStream(core::IsochStream& stream, core::StreamDirection direction) override;
    void ReleaseIsochStream(core::IsochStream& stream) override;
    uint32_t AllocateFWMemorySpace(core::AddressRange& range, uint32_t flags, uint8_t* purposeBuffer, uint32_t length,
                                   uint32_t& addressHi, uint32_t& addressLo) override;
    void FreeFWMemorySpace(core::AddressRange& range) override;
    uint32_t AllocatePacketPage(core::PacketPage& page, uint32_t size, core::PacketMemory which) override;
    void FreePacketPage(core::PacketPage& page) override;
    uint32_t AllocateIsochResources(core::IsochStream stream, core::StreamDirection direction) override;
    uint32_t StartIsochStreams() override;
    uint32_t StopIsochStreams() override;
    uint32_t FreeIsochResources(core::IsochStream stream, core::StreamDirection direction) override;
    uint32_t WaitForBufferCompletions() override;
    void Delay(uint32_t microseconds) override;

    // Reads of an unreachable unit answer 0; the asynchronous writes answer
    // 99 for an unreachable unit and 2 when their request memory is refused.
    uint32_t ReadQuadlet(core::RequestHandle handle, uint32_t offset) override;
    void WriteQuadlet(core::RequestHandle handle, uint32_t offset, uint32_t value) override;
    // A block longer than the host's largest asynchronous write goes as
    // consecutive writes at increasing offsets, up to the first that fails.
    uint32_t WriteBlock(core::RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length) override;
    uint32_t WriteQuadletAsync(core::RequestHandle handle, uint32_t offset, uint32_t* value,
                               core::WriteCompletion completion, void* context) override;
    uint32_t WriteBlockAsync(core::RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length,
                             core::WriteCompletion completion, void* context) override;

    uint32_t SetMidiPortName(const core::BrioRecord& record) override;

    // What the surface sends, on its way to the host's clients: delivered
    // with no spin lock held, as their callbacks may reach Port Class.
    void SendToHost(uint8_t b1, uint8_t b2, uint8_t b3) override;

    // The device mutex, mDeviceMutex.
    void LockDeviceMutex() override;
    void UnlockDeviceMutex() override;

    // The surface and settings locks: kernel spin locks, mDeviceLocks.
    void AcquireDeviceLock(DeviceLock which) override { mDeviceLocks[uint32_t(which)].lock(); }
    void ReleaseDeviceLock(DeviceLock which) override { mDeviceLocks[uint32_t(which)].unlock(); }
    bool DeviceLockHeldByThisThread(DeviceLock which) const override
    {
        return mDeviceLocks[uint32_t(which)].HeldByThisThread();
    }

    // The shared-buffer move of one buffer (the core's own while no host
    // client runs), and the changes of buffer size, rate and always-streaming
    // channels that the host clients must see.
    void MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList) override;
    void BufferSizeChanged() override;
    void StreamMasksChanged() override;
    // A list's reset, under the period lock also when a start resets the
    // lists outside any completion.
    void InitFrameList(core::FrameList& list, uint32_t mask, uint32_t count) override;

    // ---- Appended operations ----

    // The device every 1394 request goes to; null here, the most-derived
    // device supplies it.
    virtual kernel::DeviceObject* GetLowerDevice();
    virtual void LogLabelHexValue(const char* label, uint32_t value);
    virtual void LogLabelDecimalValue(const char* label, int32_t value);
    // What the unit wrote into the MIDI or status range: `length` bytes at
    // `offset` of the receive buffer that `mdl` describes. The element goes
    // back to its range's list in every case. Called under the range's write
    // lock: the core only takes the records, and the range hands them on
    // (HandOnReceived) once the lock is released.
    virtual void OnMidiWrite(kernel::Mdl* mdl, uint32_t offset, uint32_t length, ieee1394::AddressFifo* element);
    virtual void OnStatusWrite(kernel::Mdl* mdl, uint32_t offset, uint32_t length, ieee1394::AddressFifo* element);
    // The 72 channel halves, at the first start of the device only: a later
    // start keeps them with their claims and any live session. 0, or 99 when
    // a half could not be had (its channel then never attaches).
    virtual uint32_t AllocateChannelHalves();
    // At removal: a session still mapped is ended in its process first, so
    // that no mapping outlives the halves; then the halves and the event.
    virtual void FreeChannelHalves();
    // The buffer size applied again at passive level, supplied by the
    // functional device; its stream-reinitialisation work item runs it, and
    // every re-application of this layer goes through that item. While
    // mBufferSizePending is set it re-applies the size in use, not the
    // latency's (BufferFramesToReapply).
    virtual void ReapplyBufferSize();
    // An interface reference taken (+1) or dropped (-1) on the audio child
    // device, supplied by the functional device that has one.
    virtual void ReferenceAudioChild(int32_t delta);
    // The direct-call client told that the buffer size changed under it,
    // at passive level: the functional device queues it to a work item;
    // here it is told at once.
    virtual void QueueSizeChangeEvent();

    // ---- AudioClientInterface operations supplied here ----

    uint32_t GetBufferFrames() override;
    uint32_t GetInputCount() override;
    uint32_t GetOutputCount() override;
    uint32_t SetUnitSampleRate(uint32_t hz) override;
    // A claim (on) or release of a device channel 0-17; the caller then sets
    // its channels-changed flag so that the next buffer rebuilds the tables.
    uint32_t UseOutputChannel(uint32_t channel, uint32_t on) override;
    uint32_t UseInputChannel(uint32_t channel, uint32_t on) override;
    uint32_t RefreshStreaming() override;
    uint32_t RestoreStreaming() override;

    // ---- Not virtual ----

    // Commands 256-266 (`command` carries Cmd32BitFlag for a 32-bit caller)
    // from `file`, in the caller's process context. The buffer is the system
    // buffer, max(inLength, outLength) bytes. An NT status.
    int32_t AsioCommand(kernel::FileObject* file, uint32_t command, uint8_t* buffer, uint32_t inLength,
                        uint32_t outLength, uint32_t* replyLength);
    // The functional device's cleanup of `file`: when it owns the ASIO
    // session, the session is stopped and disposed of in its process; when
    // it gave the event held now, the event goes and shared-buffer mode
    // ends. The file is marked, so that a 257 or 259 still in flight on it
    // (cleanup does not wait for them) makes nothing that would outlive it.
    void CleanupFile(kernel::FileObject* file);
    // The value the streaming enables refresh sends: 3 once the device has
    // started or while a host client streams, else 0.
    uint32_t StreamingEnableValue() const;
    bool IsStarted() const { return mStarted.load(std::memory_order_acquire); }
    // The size a re-application applies: the latency's while no change
    // waits, else the size in use, so that a streaming client never sees
    // its buffer size change underneath it.
    uint32_t BufferFramesToReapply();

    // The completion of every asynchronous register write sent with a
    // completion routine: the writer's routine with the request's status,
    // then the request's memory, then its outstanding count.
    static kernel::NTSTATUS AsyncWriteCompletion(kernel::DeviceObject* device, kernel::Irp* irp, void* context);

    // Frees the stream's two descriptor lists and two MDL tables (with every
    // MDL a table owns) and nulls the four pointers.
    void ReleaseIsochLists(IsochStreamResource& stream);

    // The two packet memory blocks (kept ones are used again, from their
    // start) and their release at removal. 99 when a block cannot be had;
    // its pages then fail.
    uint32_t AllocatePacketMemory();
    void FreePacketMemory();

    // The period work of the direct-call client and the WDM streams, once
    // per moved buffer of `half`.
    void ProcessHostClients(uint32_t half);

    // The WDM audio driver's streams.
    ClientStreamEngine& ClientStreams() { return mClientStreams; }
    // The WDM audio driver's rate request; ignored while the ASIO host holds
    // the shared buffers, and for any rate but the four.
    void ChangeWdmSampleRate(uint32_t hz);

    // The channel tables as the interleavers take them; held until released.
    const ChannelTables& AcquireChannelTables() { return mChannelTables.Acquire(); }
    void ReleaseChannelTables(const ChannelTables& tables) { mChannelTables.Release(tables); }

    // The ends of the four packet lists; the context is the device.
    static void InputCompletionA(void* device, int32_t status);
    static void InputCompletionB(void* device, int32_t status);
    static void OutputCompletionA(void* device, int32_t status);
    static void OutputCompletionB(void* device, int32_t status);

    // REG_DWORD "SampleRate" under the driver's "Parameters"; a failure is
    // ignored.
    void SaveSampleRate(uint32_t hz);

    kernel::Kernel& GetKernel() const { return mKernel; }
    kernel::DeviceObject* SystemDevice() const { return mSystemDevice; }
    FunctionalDevice& GetFunctionalDevice() const { return mFunctionalDevice; }
    WinDriverContext& WinDriver() const { return mWinDriver; }
    bool IsUnitReachable() const { return mUnitReachable.load(std::memory_order_acquire) != 0; }
    // Register access off (surprise removal, removal).
    void SetUnitUnreachable() { mUnitReachable.store(0, std::memory_order_release); }
    uint32_t GenerationNumber() const { return mGenerationNumber; }
    uint32_t NodeNumber() const { return mNodeNum; }
    uint32_t LocalNodeNumber() const { return mlocalNodeNum; }
    // Writes into the address ranges that were dropped: out of bounds, not
    // whole MIDI records, or a buffer that could not be mapped.
    uint32_t DroppedRangeWrites() const { return mDroppedRangeWrites.load(std::memory_order_relaxed); }
    // Output-readies that came once the controller was sending the period's
    // packets: nothing was packed.
    uint32_t LateOutputs() const { return mLateOutputs.load(std::memory_order_relaxed); }

protected:
    // ---- ASIO shared buffers and the channel halves ----
    ChannelHalfPair mChannelHalves[kChannelSlots] = {};
    uint32_t mChannelUseCount[kChannelSlots] = {};
    ChannelHalfPair mActiveHalves[kChannelSlots] = {};
    // Written by the commands, read by the period.
    std::atomic<bool> mSharedBufferMode{false};
    std::atomic<bool> mAwaitingFirstOutputReady{false};
    std::atomic<bool> mChannelsChanged{false};
    std::atomic<uint8_t> mResetRequest{0};
    std::atomic<bool> mBufferSizePending{false};
    // The event holder and the half index are swapped under mPeriodLock,
    // which the period holds while it reads them.
    EventHolder* mAsioEvent = nullptr;
    SharedHalfIndexState mHalfIndex = {};
    uint32_t mSampleBytes = 4;
    std::atomic<uint64_t> mAsioOutputMask{0};
    AsioMapping mAsioInputs[kDeviceChannels] = {};
    AsioMapping mAsioOutputs[kDeviceChannels] = {};
    DeferredOutputSlot mDeferredOutput;
    // The bus cycle of the deferred record's first packet, when known;
    // written with the record under the period lock.
    std::optional<uint32_t> mDeferredFirstCycle;
    std::atomic<uint32_t> mLateOutputs{0};
    uint32_t mLastInputStreamMask = 0;
    uint32_t mLastOutputStreamMask = 0;
    bool mHalvesAllocated = false;
    AsioSession mSession;
    // The buffer size in use when the host made its buffers, to tell it
    // when that size changes underneath it.
    std::atomic<uint32_t> mSessionFrames{0};
    // The short per-device lock that keeps the engine's reset and refill of
    // a frame list apart from the output-ready's stamp check and pack: taken
    // in ProcessBuffer around the engine and the move.
    kernel::SpinLock mPeriodLock;
    // What the move leaves for after the period lock: the host clients'
    // period and the pack that follows it (mPackInto set), and the scan of
    // the unit's status. Written by the move under the lock, read by
    // ProcessBuffer before it releases it.
    struct PeriodRest {
        uint32_t mHalf = 0;
        core::FrameList* mPackInto = nullptr;
        bool mDecode = false;
    };
    PeriodRest mPeriodRest;

    KernelLock mDeviceLocks[2];

    // ---- WDM client state ----
    std::atomic<bool> mWdmChannelsChanged{false};
    ClientStreamEngine mClientStreams{*this};

    // ---- The functional device ----
    FunctionalDevice& mFunctionalDevice;

    // ---- Isochronous streams: resources, packet memory, start and list flags ----
    IsochStreamResource* mInputResource = nullptr;
    IsochStreamResource* mOutputResource = nullptr;
    uint8_t* mPacketMemoryIn = nullptr;
    uint8_t* mPacketMemoryOut = nullptr;
    uint8_t* mPageCursorIn = nullptr;
    uint8_t* mPageCursorOut = nullptr;
    std::atomic<uint8_t> mStreamsRunning{0};
    uint32_t mNextTxCycleTime = 0;
    std::atomic<uint8_t> mListPending[4] = {};
    // List completions running now; teardown waits for them as for the flags.
    std::atomic<uint32_t> mCompletionsInProgress{0};

    // ---- Channel claims and the channel tables ----
    // Held for a use count change with its active halves, at any IRQL up to
    // DISPATCH_LEVEL.
    kernel::SpinLock mChannelLock;
    ChannelTableSets mChannelTables;
    bool mRebuildTables = true;

    // ---- Register access ----
    // Set by ExtractNodeAndGenerationIDs, cleared by a unit-gone status.
    std::atomic<uint8_t> mUnitReachable{0};

    kernel::Mutex mDeviceMutex;
    // Set once the functional device's start has run; cleared at stop and
    // removal. The streaming enables stay on while it is set.
    std::atomic<bool> mStarted{false};
    std::atomic<uint32_t> mReapplyBusy{0};

    std::atomic<uint32_t> mDroppedRangeWrites{0};

    // Sends a request block to the lower device and waits for it; a
    // unit-gone status switches register access off.
    kernel::NTSTATUS SendToUnit(ieee1394::Irb& irb);
    // Register access off when a request to the unit ended with the
    // unit-gone status.
    void NoteRequestStatus(kernel::NTSTATUS status);

private:
    void ReleaseEventHolder(EventHolder*& holder);
    // Takes the host's event from the period (under the period lock) and
    // drops its reference.
    void DropAsioEvent();

    // ASIO commands, one per file by concern.
    int32_t CmdAsioGetInfo(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength, uint32_t* replyLength);
    int32_t CmdAsioStart(kernel::FileObject* file, bool caller32Bit, uint8_t* buffer, uint32_t inLength,
                         uint32_t outLength, uint32_t* replyLength);
    int32_t CmdAsioStop();
    int32_t CmdAsioCreateBuffers(kernel::FileObject* file, bool caller32Bit, uint8_t* buffer, uint32_t inLength,
                                 uint32_t outLength, uint32_t* replyLength);
    int32_t CmdAsioDisposeBuffers();
    int32_t CmdAsioSetClockSource(const uint8_t* buffer, uint32_t inLength);
    int32_t CmdAsioGetClockStatus(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength,
                                  uint32_t* replyLength);
    int32_t CmdAsioSetSampleRate(const uint8_t* buffer, uint32_t inLength);
    int32_t CmdAsioOutputReady();
    int32_t CmdAsioGetConstants(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength,
                                uint32_t* replyLength);
    // Whether the current process may act on the session now.
    bool MaySteerSession() const;
    // The mark a file's cleanup leaves on it, under the device mutex.
    static void MarkCleanedUp(kernel::FileObject* file);
    static bool IsCleanedUp(const kernel::FileObject* file);
    // The stop (with the enables refreshed when `refresh`) and the dispose
    // of the session, in its process; its event goes too.
    void EndSession(bool refresh);
    // Unmaps and frees the half index, unmaps every channel mapping and
    // releases its claim, in the current process.
    void UnmapSession();
    void UnmapChannel(AsioMapping& mapping, bool output);
    bool AnyMapping() const;
    // The streaming enables as the host clients and the start want them.
    uint32_t RefreshEnables();
    // A re-application of the buffer size, queued to the reinitialisation
    // work item: never run by the caller, which may be at DISPATCH_LEVEL.
    void QueueBufferSizeReapply();
    // The reset request raised when the size in use left the host's.
    void NoteSessionFrames();
    // The size-change event for a direct-call client whose size in use moved.
    void NoteDirectFrames();
    // The buffer size the stream runs with, or will once it starts.
    uint32_t StreamBufferFrames() const;

    // The shared-buffer move, by step.
    void FinishPeriod(const PeriodRest& rest);
    // The bus cycle in which the first packet that carries frames of the
    // output record of `half` goes out, if its packets are known.
    std::optional<uint32_t> FirstTransmitCycle(uint32_t half, const core::FrameList& list);
    bool PackOutput(uint32_t half, core::FrameList& outputList);
    // The common path of both asynchronous writes; `swapWord` is the
    // caller's quadlet to turn big-endian once the write is sent.
    uint32_t WriteAsync(uint32_t offset, uint8_t* data, uint32_t length, core::WriteCompletion completion,
                        void* context, uint32_t* swapWord);
    // Reads or writes `length` bytes at `data` synchronously; false when
    // nothing could be sent.
    bool TransferNow(bool write, uint32_t offset, uint8_t* data, uint32_t length);
    // The host controller's largest asynchronous write payload; 0 when the
    // bus driver does not tell.
    uint32_t MaxAsyncWriteBytes();
    void FillTransaction(ieee1394::Irb& irb, bool write, uint32_t offset, uint32_t length, kernel::Mdl* mdl) const;
    // The 16 receive buffers of a new range; false when one cannot be made
    // (those made stay on the range's list, for its release).
    bool FillReceiveBuffers(HostAddressRange& range);
    // Asks the bus driver for the range and polls for its answer; false on
    // failure or time-out (the request then is over and freed).
    bool RequestRange(HostAddressRange& range);
    // The driver's "Parameters" subkey, created when missing.
    kernel::NTSTATUS OpenParametersKey(uint64_t* key);

    // Isochronous streams.
    void ListCompleted(uint32_t list, int32_t status);
    void AttachList(IsochStreamResource& resource, IsochList& list, uint32_t count, const uint32_t* lengths);
    uint32_t QueryCycleTime();
    void FreeBandwidth(ieee1394::BusHandle handle);
    void FreeChannel(uint32_t channel);
    bool AnyListPending() const;

    // Channel claims and tables.
    void UseChannel(uint32_t channel, uint32_t slot, bool on);
    bool ClientUsesOutput(uint32_t channel) const;
    void RebuildChannelTables();

    // ---- ClientStreamDevice ----
    uint32_t PeriodFrames() override { return BufferFramesInUse(); }
    bool ConverterDelayOn() override;
    void UseStreamChannel(bool output, uint32_t channel, bool on) override;
    ChannelHalfPair StreamChannelHalves(bool output, uint32_t channel) override;
    void WdmChannelsChanged() override { mWdmChannelsChanged = true; }
    void RefreshWdmEnables() override { RefreshEnables(); }

    WinDriverContext& mWinDriver;
    kernel::Kernel& mKernel;
    kernel::DeviceObject* const mSystemDevice;
};

} // namespace windows
