#pragma once
// The device core on a test platform: every platform operation carried out
// directly against a simulated unit on the simulated bus, with failure
// injection per operation and counts of what is held, so that a test can see
// an unplug hand everything back. Test support, not a stand-in layer.

#include "tests/core/support/HostIsochStreams.h"

#include "busdriver/core/TarroBaseDevice.h"
#include "tests/core/support/AsyncWrites.h"
#include "sim/Bus.h"
#include "sim/CompletionDelivery.h"
#include "sim/HostNode.h"
#include "sim/Unit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace coretest {

using core::PacketPage;
using protocol::SettingsBlock;

enum class PlatformOp : uint32_t {
    LoadSettings,
    SaveSettings,
    BeforePlugIn,
    BeforeIdentify,
    ExtractNodeAndGenerationIDs,
    InitRegisterBase,
    AfterAudioSetup,
    CreateRequestHandle,
    CreateIsochStream,
    AllocateFWMemorySpace,
    AllocatePacketPage,
    AllocateIsochResources,
    StartIsochStreams,
    StopIsochStreams,
    FreeIsochResources,
    WaitForBufferCompletions,
    Delay,
    WriteQuadletAsync,
    WriteBlockAsync,
    Count,
};

// The driver's registry: its one "Preferences" value.
struct SettingsStore {
    std::optional<SettingsBlock> mPreferences;
    uint32_t mSaves = 0;
};

// What a device holds of its platform at a moment.
struct Held {
    uint32_t mRequestHandles = 0;
    uint32_t mIsochStreams = 0;
    uint32_t mAddressRanges = 0;
    uint32_t mPacketPages = 0;
    uint32_t mIsochResources = 0;

    uint32_t Total() const { return mRequestHandles + mIsochStreams + mAddressRanges + mPacketPages + mIsochResources; }
};

class TestPlatformDevice : public core::TarroBaseDevice {
public:
    // The host's own node number as the platform reports it.
    static constexpr uint32_t kLocalNode = 0x3F;

    TestPlatformDevice(core::DriverContext& driver, sim::Bus& bus, sim::Unit& unit, SettingsStore& store);
    ~TestPlatformDevice() override;

    // The nth call of `op` from now on (1 = the next one; 0 = every call) fails
    // with `result`.
    void FailCall(PlatformOp op, uint32_t nth, uint32_t result = core::kResultFailed);
    // The nth page from now on is answered with success and an empty record.
    void GrantEmptyPage(uint32_t nth);
    void ClearFailures();
    uint32_t Calls(PlatformOp op) const { return mCalls[uint32_t(op)]; }

    Held HeldNow() const;
    bool StreamsStarted() const { return mStreamsStarted; }
    sim::CompletionDelivery& Completions() { return mCompletions; }
    AsyncWrites& Writes() { return mAsyncWrites; }
    // The request handle of one purpose, as the asynchronous writes count it.
    const void* PurposeHandle(core::RequestPurpose purpose) const { return Handle(purpose); }
    // Runs the completions of writes in flight until none is left.
    void SettleWrites();
    sim::Unit& SimUnit() { return mUnit; }

    // Views into the core for tests.
    const PacketPage* InputPages() const { return mInputPages; }
    const PacketPage* OutputPages() const { return mOutputPages; }
    uint8_t* const* Slots(uint32_t list) const;
    uint32_t PageFailure() const { return mPageFailure; }
    uint32_t BufferFrames() const { return mBufferFrames; }
    uint32_t StreamRate() const { return mStreamRate; }
    uint32_t StreamClock() const { return mStreamClock; }
    uint32_t RateClockValueNow() const { return mRateClockValue; }
    uint32_t UnitStreaming() const { return mUnitStreaming; }
    uint32_t Armed() const { return mArmed; }
    uint32_t WrittenRateClock() const { return mWrittenRateClock; }
    uint32_t MidiReceiveHi() const { return mMIDIReceiveHi; }
    uint32_t AsyncReceiveLo() const { return mAsyncReceiveLo; }
    const uint16_t* DisplayCells() const { return mDisplayCells; }
    void SetPanelAttached(uint32_t attached) { mPanelAttached = attached; }
    uint8_t LedWanted(uint16_t led) const { return mLedWanted[led]; }
    uint8_t LedSent(uint16_t led) const { return mLedSent[led]; }
    // What the commands would change, for setting up a case.
    SettingsBlock& MutableStoredSettings() { return mStoredSettings; }
    uint32_t SettingsWriteWord() const { return mSettingsWriteWord; }

    // What the shared-buffer layer and the registry were told.
    uint32_t BufferSizeChanges() const { return mBufferSizeChanges; }
    bool BufferSizeChangedAtDispatch() const { return mBufferSizeChangedAtDispatch; }
    uint32_t StreamMaskChanges() const { return mStreamMaskChanges; }
    const std::vector<core::BrioRecord>& PortNames() const { return mPortNames; }
    // Held by this thread (the enable change of a user-mode command holds it).
    bool DeviceMutexHeld() const { return mDeviceMutexDepth > 0 && mDeviceMutexOwner == std::this_thread::get_id(); }
    // Runs inside the next StartAudio (a test's window into the device mutex).
    std::function<void()> mDuringStartAudio;
    // Runs inside every StreamMasksChanged (a window into a settings step).
    std::function<void()> mDuringStreamMasksChanged;
    // Runs inside every Delay, before the clock moves on.
    std::function<void()> mDuringDelay;

    uint32_t StartAudio() override;
    void BufferSizeChanged() override;
    void StreamMasksChanged() override;

    // Register pumps and MIDI: what the surface layouts and the surface decode
    // fill in later, the receive buffers, and the MIDI handed to the host.
    void SetLedAddress(uint16_t led, uint8_t address) { mLedAddress[led] = address; }
    void SetFaderTouch(uint32_t index, bool touched, bool resync)
    {
        mTouched[index] = touched;
        mFaderResync[index] = resync;
    }
    uint32_t MidiReceiveLo() const { return mMIDIReceiveLo; }
    uint32_t AsyncReceiveHi() const { return mAsyncReceiveHi; }
    uint8_t* MidiReceiveBuffer() { return mMidiReceiveBuffer; }
    uint8_t* AsyncStatusBuffer() { return mAsyncStatusBuffer; }
    uint32_t UnitStatusWord(uint32_t index) const { return mUnitStatus[index]; }

    // The status scan: the rate and buffer size it counts frames with, the
    // status pairs of the next buffer (frame f carries pairs[f % size]), and
    // what the scans did.
    void SetScanQuantities(uint32_t rate, uint32_t frames)
    {
        mMeasuredRate = rate;
        mEngineFrames = frames;
    }
    void PutStatusPairs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
    {
        for (uint32_t f = 0; f < mEngineFrames && !pairs.empty(); ++f) {
            mStatusIndex[f] = pairs[f % pairs.size()].first;
            mStatusValue[f] = pairs[f % pairs.size()].second;
        }
    }
    void SetEnableFlagsForScan(uint32_t flags) { mEnableFlags = flags; }
    void SetFaderPosForScan(uint32_t fader, uint16_t position) { mSurface.mFaderPos[fader] = position; }
    uint32_t SurfaceSteps() const { return mSurfaceSteps; }
    uint32_t PanelKeys() const { return mPanelKeys; }
    uint32_t Reinitialisations() const { return mReinitialisations; }
    uint32_t FaderWanted(uint32_t fader) const { return mFaderWanted[fader]; }
    void SurfaceStep() override
    {
        ++mSurfaceSteps;
        TarroBaseDevice::SurfaceStep();
    }
    void OnPanelKey() override { ++mPanelKeys; }
    void SignalForIsocReinitialize() override
    {
        ++mReinitialisations;
        TarroBaseDevice::SignalForIsocReinitialize();
    }
    std::vector<core::MIDIEvent> HostMidi() const;
    // Forgets the MIDI handed to the host and the port names set so far.
    void ClearHostRecords();
    void DeliverMIDIToHost(core::MIDIEvent event) override;
    // Told of each event delivered to the host, after it is recorded: a host
    // client that answers from inside its MIDI callback.
    void SetHostMidiObserver(std::function<void(core::MIDIEvent)> observer) { mHostMidiObserver = std::move(observer); }

    // Platform operations.
    uint32_t LoadSettings(SettingsBlock& block) override;
    uint32_t SaveSettings(const SettingsBlock& block) override;
    uint32_t BeforePlugIn() override;
    uint32_t BeforeIdentify() override;
    uint32_t ExtractNodeAndGenerationIDs() override;
    uint32_t InitRegisterBase() override;
    uint32_t AfterAudioSetup() override;
    uint32_t CreateRequestHandle(core::RequestHandle& handle) override;
    void ReleaseRequestHandle(core::RequestHandle& handle) override;
    uint32_t CreateIsochStream(core::IsochStream& stream, core::StreamDirection direction) override;
    void ReleaseIsochStream(core::IsochStream& stream) override;
    uint32_t AllocateFWMemorySpace(core::AddressRange& range, uint32_t flags, uint8_t* purposeBuffer, uint32_t length,
                                   uint32_t& addressHi, uint32_t& addressLo) override;
    void FreeFWMemorySpace(core::AddressRange& range) override;
    uint32_t AllocatePacketPage(PacketPage& page, uint32_t size, core::PacketMemory which) override;
    void FreePacketPage(PacketPage& page) override;
    uint32_t AllocateIsochResources(core::IsochStream stream, core::StreamDirection direction) override;
    uint32_t StartIsochStreams() override;
    uint32_t StopIsochStreams() override;
    uint32_t FreeIsochResources(core::IsochStream stream, core::StreamDirection direction) override;
    uint32_t WaitForBufferCompletions() override;
    // The virtual clock moves on by the time given, as a kernel wait's would,
    // once the worker thread has run the completions it holds.
    void Delay(uint32_t microseconds) override;
    uint32_t ReadQuadlet(core::RequestHandle handle, uint32_t offset) override;
    void WriteQuadlet(core::RequestHandle handle, uint32_t offset, uint32_t value) override;
    uint32_t WriteBlock(core::RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length) override;
    uint32_t WriteQuadletAsync(core::RequestHandle handle, uint32_t offset, uint32_t* value,
                               core::WriteCompletion completion, void* context) override;
    uint32_t WriteBlockAsync(core::RequestHandle handle, uint32_t offset, const uint8_t* data, uint32_t length,
                             core::WriteCompletion completion, void* context) override;
    uint32_t SetMidiPortName(const core::BrioRecord& record) override;
    void LockDeviceMutex() override;
    void UnlockDeviceMutex() override;

    // ---- Isochronous streams on the simulated bus ----
    // The packet lists go straight to the bus; each completion runs the
    // core's pairing callback of its list at DISPATCH_LEVEL.
    HostIsochStreams& Streams() { return *mStreams; }
    // Told of each buffer the core's move carries, in the completion: right
    // before the move (the output arrays may still be filled) and after it.
    enum class MovePhase { Before, After };
    using PeriodObserver = std::function<void(uint32_t half, uint32_t frames, MovePhase phase)>;
    void SetPeriodObserver(PeriodObserver observer) { mPeriodObserver = std::move(observer); }
    void SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths) override;
    void MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList) override;
    // What the core's move filled last: one word per frame.
    const uint32_t* StatusIndexWords() const { return mStatusIndex; }
    const uint32_t* StatusValueWords() const { return mStatusValue; }
    uint32_t InputMask() const { return mInputMask; }
    uint32_t OutputMask() const { return mOutputMask; }
    uint32_t DbcErrors() const { return mDbcErrors; }
    uint32_t DbsErrors() const { return mDbsErrors; }

private:
    void StreamListCompleted(StreamList list);
    bool MoveWillCarry(const core::FrameList& inputList, const core::FrameList& outputList) const;

    // Counts the call; the injected result when this call is to fail, else 0.
    uint32_t Enter(PlatformOp op);
    // The same for an operation that may block (a wait, a synchronous bus
    // request, a registry access): never at DISPATCH_LEVEL.
    uint32_t EnterBlocking(PlatformOp op, const char* name);
    // A verifier failure when this thread holds the driver lock.
    void NotUnderDriverLock(const char* name);
    void* NewToken() { return reinterpret_cast<void*>(++mNextToken); }
    sim::BusStatus WriteToUnit(uint32_t offset, const uint8_t* wire, uint32_t length);
    // The bus's host node, when the machine has one: the receive ranges open
    // on it and the unit's writes into them reach the device.
    sim::HostNode* Host() const;
    void ReceiveWrite(bool midi, uint8_t* buffer, uint32_t capacity, const uint8_t* data, size_t count);

    struct Failure {
        uint32_t mAt; // the call number that fails; 0: every call
        uint32_t mResult;
    };

    sim::Bus& mBus;
    sim::Unit& mUnit;
    SettingsStore& mStore;
    sim::CompletionDelivery mCompletions;
    AsyncWrites mAsyncWrites{mBus, mCompletions};

    std::atomic<uint32_t> mBufferSizeChanges{0};
    std::atomic<bool> mBufferSizeChangedAtDispatch{false};
    std::atomic<uint32_t> mStreamMaskChanges{0};
    std::vector<core::BrioRecord> mPortNames;
    std::recursive_mutex mDeviceMutex;
    std::atomic<std::thread::id> mDeviceMutexOwner{};
    uint32_t mDeviceMutexDepth = 0;

    uint32_t mCalls[uint32_t(PlatformOp::Count)] = {};
    std::multimap<PlatformOp, Failure> mFailures;
    std::set<uint32_t> mEmptyPageCalls;

    uintptr_t mNextToken = 0x1000;
    std::set<void*> mRequestHandlesHeld;
    std::set<void*> mIsochStreamsHeld;
    std::set<void*> mAddressRangesHeld;
    std::set<void*> mPacketPagesHeld;
    std::set<std::pair<void*, uint32_t>> mIsochResourcesHeld;
    bool mStreamsStarted = false;

    std::map<void*, sim::HostNode::RangeId> mHostRanges;
    mutable std::mutex mHostMidiLock;
    std::vector<core::MIDIEvent> mHostMidi;
    std::function<void(core::MIDIEvent)> mHostMidiObserver;
    std::unique_ptr<HostIsochStreams> mStreams;
    PeriodObserver mPeriodObserver;
    std::atomic<uint32_t> mSurfaceSteps{0};
    std::atomic<uint32_t> mPanelKeys{0};
    std::atomic<uint32_t> mReinitialisations{0};
};

} // namespace coretest
