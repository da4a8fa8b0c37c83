/*
 * Carries out the core's platform operations against the simulated bus and unit, counting each
 * call and answering with injected failures. Every operation passes through Enter, which bumps a
 * per-operation counter and looks for a matching Failure; blocking operations first assert the
 * thread is below DISPATCH_LEVEL. Handles, streams, ranges and pages are numbered tokens or heap
 * blocks recorded in held sets and erased on release, so HeldNow counts what is left.
 * ExtractNodeAndGenerationIDs and InitRegisterBase must run before bus requests, since mNodeNum
 * and mRegBaseAddress address the unit; asynchronous writes go through AsyncWrites and finish
 * through mCompletions.
 */
#include "tests/core/support/TestPlatformDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "platform/kernel/Irql.h"
#include "protocol/UnitRegisters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace coretest {

using core::kResultFailed;
using core::kResultOk;

namespace {

// Bus order is big-endian: 0x12345678 becomes the bytes 12 34 56 78.
void ToWire(uint32_t value, uint8_t* wire)
{
    wire[0] = uint8_t(value >> 24);
    wire[1] = uint8_t(value >> 16);
    wire[2] = uint8_t(value >> 8);
    wire[3] = uint8_t(value);
}

} // namespace

// Completions are timed by the bus's clock, and each finished packet list of the host streams is
// handed to StreamListCompleted.
TestPlatformDevice::TestPlatformDevice(core::DriverContext& driver, sim::Bus& bus, sim::Unit& unit,
                                       SettingsStore& store)
    : TarroBaseDevice(driver), mBus(bus), mUnit(unit), mStore(store), mCompletions(bus.Clock()),
      mStreams(std::make_unique<HostIsochStreams>(bus, [this](StreamList list, sim::IsochListStatus) {
          StreamListCompleted(list);
      }))
{
}

TestPlatformDevice::~TestPlatformDevice()
{
    // Completions on the worker thread finish before any of the device goes.
    mCompletions.Stop();
    // No write of a unit may reach this device once it is gone.
    for (auto& [token, id] : mHostRanges) {
        if (sim::HostNode* host = Host()) {
            host->CloseRange(id);
        }
    }
    mStreams.reset();
    // Whatever a test left held still goes back to the heap.
    for (void* page : mPacketPagesHeld) {
        std::free(page);
    }
}

// nth counts from the calls made so far: after 3 calls, nth 2 gives mAt 5, so the fifth call
// fails. nth 0 keeps mAt 0, which Enter matches on every call.
void TestPlatformDevice::FailCall(PlatformOp op, uint32_t nth, uint32_t result)
{
    mFailures.insert({op, {nth == 0 ? 0 : mCalls[uint32_t(op)] + nth, result}});
}

// Uses the same arithmetic as FailCall; an injected failure of that call still wins, since
// AllocatePacketPage checks Enter first.
void TestPlatformDevice::GrantEmptyPage(uint32_t nth)
{
    mEmptyPageCalls.insert(mCalls[uint32_t(PlatformOp::AllocatePacketPage)] + nth);
}

void TestPlatformDevice::ClearFailures()
{
    mFailures.clear();
    mEmptyPageCalls.clear();
}

// The counter rises even on a failing call, so call numbers stay absolute. Failures are never
// removed, but a fixed mAt cannot match twice because the count only grows. With several entries,
// the first match in the multimap's order gives the result.
uint32_t TestPlatformDevice::Enter(PlatformOp op)
{
    const uint32_t call = ++mCalls[uint32_t(op)];
    auto [first, last] = mFailures.equal_range(op);
    for (auto it = first; it != last; ++it) {
        if (it->second.mAt == 0 || it->second.mAt == call) {
            return it->second.mResult;
        }
    }
    return kResultOk;
}

uint32_t TestPlatformDevice::EnterBlocking(PlatformOp op, const char* name)
{
    kernel::AssertBelowDispatch(name);
    return Enter(op);
}

void TestPlatformDevice::NotUnderDriverLock(const char* name)
{
    // A register pump's kick runs platform code: never under the driver lock.
    if (Driver().LockHeldByThisThread()) {
        kernel::VerifierFailure(std::string(name) + " under the driver lock");
    }
}

Held TestPlatformDevice::HeldNow() const
{
    Held held;
    held.mRequestHandles = uint32_t(mRequestHandlesHeld.size());
    held.mIsochStreams = uint32_t(mIsochStreamsHeld.size());
    held.mAddressRanges = uint32_t(mAddressRangesHeld.size());
    held.mPacketPages = uint32_t(mPacketPagesHeld.size());
    held.mIsochResources = uint32_t(mIsochResourcesHeld.size());
    return held;
}

// list 0 and 1 are the receive slots A and B, 2 and 3 the transmit slots A and B.
uint8_t* const* TestPlatformDevice::Slots(uint32_t list) const
{
    uint8_t* const* lists[] = {mRxSlotsA, mRxSlotsB, mTxSlotsA, mTxSlotsB};
    return lists[list];
}

// With no stored value the call fails and block is left untouched.
uint32_t TestPlatformDevice::LoadSettings(SettingsBlock& block)
{
    if (const uint32_t result = EnterBlocking(PlatformOp::LoadSettings, "LoadSettings")) {
        return result;
    }
    if (!mStore.mPreferences) {
        return kResultFailed;
    }
    block = *mStore.mPreferences;
    return kResultOk;
}

// An injected failure leaves both the stored value and the save count unchanged.
uint32_t TestPlatformDevice::SaveSettings(const SettingsBlock& block)
{
    if (const uint32_t result = EnterBlocking(PlatformOp::SaveSettings, "SaveSettings")) {
        return result;
    }
    mStore.mPreferences = block;
    ++mStore.mSaves;
    return kResultOk;
}

uint32_t TestPlatformDevice::BeforePlugIn() { return Enter(PlatformOp::BeforePlugIn); }
uint32_t TestPlatformDevice::BeforeIdentify() { return Enter(PlatformOp::BeforeIdentify); }
uint32_t TestPlatformDevice::AfterAudioSetup() { return Enter(PlatformOp::AfterAudioSetup); }

// Node 0x3C5 is masked to 0x05. Without a host node, the local node falls back to kLocalNode
// (0x3F).
uint32_t TestPlatformDevice::ExtractNodeAndGenerationIDs()
{
    if (const uint32_t result = Enter(PlatformOp::ExtractNodeAndGenerationIDs)) {
        return result;
    }
    const std::optional<uint16_t> node = mBus.NodeNumberOf(&mUnit);
    if (!node) {
        return kResultFailed;
    }
    mGenerationNumber = mBus.Generation();
    mlocalNodeNum = mBus.HostNodeNumber().value_or(kLocalNode);
    mNodeNum = *node & 0x3F;
    return kResultOk;
}

// A base of 0 makes every offset the core passes a unit address as it stands.
uint32_t TestPlatformDevice::InitRegisterBase()
{
    if (const uint32_t result = Enter(PlatformOp::InitRegisterBase)) {
        return result;
    }
    mRegBaseAddress = 0;
    return kResultOk;
}

// handle is nulled first so a failed call leaves it null.
uint32_t TestPlatformDevice::CreateRequestHandle(core::RequestHandle& handle)
{
    handle = nullptr;
    if (const uint32_t result = Enter(PlatformOp::CreateRequestHandle)) {
        return result;
    }
    handle = NewToken();
    mRequestHandlesHeld.insert(handle);
    return kResultOk;
}

void TestPlatformDevice::ReleaseRequestHandle(core::RequestHandle& handle)
{
    mRequestHandlesHeld.erase(handle);
    handle = nullptr;
}

uint32_t TestPlatformDevice::CreateIsochStream(core::IsochStream& stream, core::StreamDirection)
{
    if (const uint32_t result = EnterBlocking(PlatformOp::CreateIsochStream, "CreateIsochStream")) {
        return result;
    }
    stream = NewToken();
    mIsochStreamsHeld.insert(stream);
    return kResultOk;
}

void TestPlatformDevice::ReleaseIsochStream(core::IsochStream& stream)
{
    mIsochStreamsHeld.erase(stream);
    stream = nullptr;
}

// Nonzero flags are refused. The MIDI buffer is told apart from the status buffer by comparing
// purposeBuffer with mMidiReceiveBuffer.
uint32_t TestPlatformDevice::AllocateFWMemorySpace(core::AddressRange& range, uint32_t flags, uint8_t* purposeBuffer,
                                                   uint32_t length, uint32_t& addressHi, uint32_t& addressLo)
{
    addressHi = 0;
    addressLo = 0;
    if (const uint32_t result = EnterBlocking(PlatformOp::AllocateFWMemorySpace, "AllocateFWMemorySpace")) {
        return result;
    }
    if (flags != 0) {
        return kResultFailed;
    }
    // With a host node, the range opens there and the unit's writes into it reach ReceiveWrite;
    // its offset is split into the high and low words returned.
    if (sim::HostNode* host = Host()) {
        const bool midi = purposeBuffer == mMidiReceiveBuffer;
        const std::optional<sim::HostNode::RangeId> id =
            host->OpenRange(std::nullopt, length, [this, midi, purposeBuffer, length](uint64_t, const uint8_t* data,
                                                                                      size_t count) {
                ReceiveWrite(midi, purposeBuffer, length, data, count);
                return sim::BusStatus::Complete;
            });
        if (!id) {
            return kResultFailed;
        }
        range = NewToken();
        mAddressRangesHeld.insert(range);
        mHostRanges[range] = *id;
        const uint64_t offset = *host->RangeOffset(*id);
        addressHi = uint32_t(offset >> 32);
        addressLo = uint32_t(offset);
        return kResultOk;
    }
    range = NewToken();
    mAddressRangesHeld.insert(range);
    // Each range gets its own place in the host's address space.
    addressHi = 0x0001;
    // For example the second range held, with length 0x80, gets addressLo 0x00100000 + 2 * 0x10000
    // + 0x80 = 0x00120080.
    addressLo = 0x00100000u + uint32_t(mAddressRangesHeld.size()) * 0x10000u + (length & 0xFFFF);
    return kResultOk;
}

// Null when the bus reports no host node number or the node there is not a HostNode.
sim::HostNode* TestPlatformDevice::Host() const
{
    const std::optional<uint16_t> node = mBus.HostNodeNumber();
    return node ? dynamic_cast<sim::HostNode*>(mBus.NodeAt(*node)) : nullptr;
}

void TestPlatformDevice::ReceiveWrite(bool midi, uint8_t* buffer, uint32_t capacity, const uint8_t* data,
                                      size_t count)
{
    // As the Windows layer will: the write lands at the buffer's start, the
    // MIDI records' first quadlets in host order, and the handler runs at
    // dispatch level with the length the unit wrote.
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    // The copy is cut to the buffer's capacity, while the handlers below are still told the full
    // count written.
    const size_t copied = std::min<size_t>(count, capacity);
    if (copied != 0) { // an empty write may come without bytes
        std::memcpy(buffer, data, copied);
    }
    if (midi) {
        // MIDI records are 8 bytes apart and only each record's first quadlet is turned to host
        // order in place: 16 copied bytes convert offsets 0 and 8.
        for (size_t at = 0; at + 4 <= copied; at += 8) {
            const uint32_t event = core::LoadBusQuadlet(buffer + at);
            std::memcpy(buffer + at, &event, 4);
        }
        OnMidiReceived(uint32_t(count));
    } else {
        OnAsyncStatusReceived(uint32_t(count));
    }
}

// A null range does nothing; a range freed twice only finds nothing to erase.
void TestPlatformDevice::FreeFWMemorySpace(core::AddressRange& range)
{
    if (range != nullptr) {
        if (auto found = mHostRanges.find(range); found != mHostRanges.end()) {
            if (sim::HostNode* host = Host()) {
                host->CloseRange(found->second);
            }
            mHostRanges.erase(found);
        }
        mAddressRangesHeld.erase(range);
        range = nullptr;
    }
}

uint32_t TestPlatformDevice::AllocatePacketPage(PacketPage& page, uint32_t size, core::PacketMemory)
{
    page = {};
    if (const uint32_t result = Enter(PlatformOp::AllocatePacketPage)) {
        return result;
    }
    // Enter has already counted this call, so Calls gives its own number. An empty grant returns
    // success with the page still zeroed.
    if (mEmptyPageCalls.count(Calls(PlatformOp::AllocatePacketPage))) {
        return kResultOk;
    }
    void* memory = std::aligned_alloc(core::kMemoryPageBytes, size);
    if (memory == nullptr) {
        return kResultFailed;
    }
    std::memset(memory, 0xCD, size); // the core clears it
    mPacketPagesHeld.insert(memory);
    page.mHandle = memory;
    page.mAddress = static_cast<uint8_t*>(memory);
    return kResultOk;
}

// Only blocks this device handed out and still holds are freed, so empty grants and repeated frees
// touch no memory.
void TestPlatformDevice::FreePacketPage(PacketPage& page)
{
    if (page.mHandle != nullptr && mPacketPagesHeld.erase(page.mHandle) == 1) {
        std::free(page.mHandle);
    }
    page = {};
}

sim::BusStatus TestPlatformDevice::WriteToUnit(uint32_t offset, const uint8_t* wire, uint32_t length)
{
    return mBus.Write(uint16_t(mNodeNum), protocol::UnitAddress(mRegBaseAddress + offset), wire, length);
}

// A read that does not complete returns 0, the same as a register that holds 0; a completed read
// is assembled from big-endian bytes.
uint32_t TestPlatformDevice::ReadQuadlet(core::RequestHandle, uint32_t offset)
{
    kernel::AssertBelowDispatch("ReadQuadlet");
    uint8_t wire[4] = {};
    if (mBus.Read(uint16_t(mNodeNum), protocol::UnitAddress(mRegBaseAddress + offset), wire, 4) !=
        sim::BusStatus::Complete) {
        return 0;
    }
    return uint32_t(wire[0]) << 24 | uint32_t(wire[1]) << 16 | uint32_t(wire[2]) << 8 | wire[3];
}

// The bus status is dropped, since this operation returns nothing.
void TestPlatformDevice::WriteQuadlet(core::RequestHandle, uint32_t offset, uint32_t value)
{
    kernel::AssertBelowDispatch("WriteQuadlet");
    uint8_t wire[4];
    ToWire(value, wire);
    WriteToUnit(offset, wire, 4);
}

uint32_t TestPlatformDevice::WriteBlock(core::RequestHandle, uint32_t offset, const uint8_t* data, uint32_t length)
{
    kernel::AssertBelowDispatch("WriteBlock");
    return WriteToUnit(offset, data, length) == sim::BusStatus::Complete ? kResultOk : kResultFailed;
}

// The lock check comes before counting, so a verifier failure is raised even for a call that is
// set to fail.
uint32_t TestPlatformDevice::WriteQuadletAsync(core::RequestHandle handle, uint32_t offset, uint32_t* value,
                                               core::WriteCompletion completion, void* context)
{
    NotUnderDriverLock("WriteQuadletAsync");
    if (const uint32_t result = Enter(PlatformOp::WriteQuadletAsync)) {
        return result;
    }
    return mAsyncWrites.WriteQuadlet(handle, uint16_t(mNodeNum), mRegBaseAddress + offset, value, completion, context);
}

uint32_t TestPlatformDevice::WriteBlockAsync(core::RequestHandle handle, uint32_t offset, const uint8_t* data,
                                             uint32_t length, core::WriteCompletion completion, void* context)
{
    NotUnderDriverLock("WriteBlockAsync");
    if (const uint32_t result = Enter(PlatformOp::WriteBlockAsync)) {
        return result;
    }
    return mAsyncWrites.WriteBlock(handle, uint16_t(mNodeNum), mRegBaseAddress + offset, data, length, completion,
                                   context);
}

// The result of Enter is not used: an injected failure of Delay only counts the call. The hook
// runs first, then the worker is drained, then AwaitUntil, whose predicate is never true, runs the
// clock to the deadline.
void TestPlatformDevice::Delay(uint32_t microseconds)
{
    EnterBlocking(PlatformOp::Delay, "Delay");
    if (mDuringDelay) {
        mDuringDelay();
    }
    // Virtual time passes at once; the worker's processor, in a real wait,
    // would have run what it was handed.
    if (mCompletions.Mode() == sim::DeliveryMode::Worker) {
        mCompletions.WaitWorkerIdle();
    }
    sim::VirtualClock& clock = mBus.Clock();
    clock.AwaitUntil(clock.Now() + sim::CyclesFromMicroseconds(microseconds), [] { return false; });
}

// The loop repeats because completions may issue further writes. In Scheduled mode each pass runs
// the clock for at most one second of cycles; in Never mode nothing is delivered, so it returns
// after a single check.
void TestPlatformDevice::SettleWrites()
{
    for (;;) {
        switch (mCompletions.Mode()) {
        case sim::DeliveryMode::Queued: mCompletions.DrainAll(); break;
        case sim::DeliveryMode::Worker: mCompletions.WaitWorkerIdle(); break;
        case sim::DeliveryMode::Scheduled:
            mBus.Clock().RunUntil([this] { return mAsyncWrites.InFlightTotal() == 0; }, sim::kCyclesPerSecond);
            break;
        default: break;
        }
        if (mAsyncWrites.InFlightTotal() == 0 || mCompletions.Mode() == sim::DeliveryMode::Never) {
            return;
        }
    }
}

uint32_t TestPlatformDevice::SetMidiPortName(const core::BrioRecord& record)
{
    kernel::AssertBelowDispatch("SetMidiPortName");
    mPortNames.push_back(record);
    return kResultOk;
}

std::vector<core::MIDIEvent> TestPlatformDevice::HostMidi() const
{
    // The records are copied under the lock, as delivery may come from the worker thread.
    std::lock_guard guard(mHostMidiLock);
    return mHostMidi;
}

void TestPlatformDevice::ClearHostRecords()
{
    mPortNames.clear();
    std::lock_guard guard(mHostMidiLock);
    mHostMidi.clear();
}

// The observer runs outside the lock, so it may call HostMidi or deliver further MIDI without
// locking mHostMidiLock twice.
void TestPlatformDevice::DeliverMIDIToHost(core::MIDIEvent event)
{
    NotUnderDriverLock("DeliverMIDIToHost");
    {
        std::lock_guard guard(mHostMidiLock);
        mHostMidi.push_back(event);
    }
    if (mHostMidiObserver) {
        mHostMidiObserver(event);
    }
}

// The mutex is recursive; mDeviceMutexDepth counts nested holds so DeviceMutexHeld stays true
// until the outermost unlock.
void TestPlatformDevice::LockDeviceMutex()
{
    kernel::AssertBelowDispatch("LockDeviceMutex");
    mDeviceMutex.lock();
    mDeviceMutexOwner = std::this_thread::get_id();
    ++mDeviceMutexDepth;
}

void TestPlatformDevice::UnlockDeviceMutex()
{
    // The owner is cleared before unlocking, so no other thread can take the mutex while the old
    // owner is still recorded.
    if (--mDeviceMutexDepth == 0) {
        mDeviceMutexOwner = std::thread::id();
    }
    mDeviceMutex.unlock();
}

uint32_t TestPlatformDevice::StartAudio()
{
    // The hook runs on every call while it is set, before the core's own StartAudio.
    if (mDuringStartAudio) {
        mDuringStartAudio();
    }
    return TarroBaseDevice::StartAudio();
}

void TestPlatformDevice::BufferSizeChanged()
{
    // Only the latest call's level is kept.
    mBufferSizeChangedAtDispatch = kernel::CurrentIrql() == kernel::Irql::Dispatch;
    ++mBufferSizeChanges;
}
void TestPlatformDevice::StreamMasksChanged()
{
    // Counted before the hook so the hook sees this call included.
    ++mStreamMaskChanges;
    if (mDuringStreamMasksChanged) {
        mDuringStreamMasksChanged();
    }
}

} // namespace coretest
