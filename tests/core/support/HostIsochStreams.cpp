/*
 * Carries out the host's side of the two streams on the simulated bus. Allocate takes bandwidth
 * and then a channel for one direction and builds that direction's context. Start attaches all
 * four packet lists and starts both contexts on one cycle, and Submit re-attaches one half's pair
 * of lists afterwards. Each list reports back through Completed, which clears the list's pending
 * flag before passing the status on, so AnyPending shows which lists the bus still holds. Transmit
 * lists get back-to-back start cycles from mNextTxCycle, which Start sets and each transmit attach
 * advances by its packet count.
 */
#include "tests/core/support/HostIsochStreams.h"

#include "sim/CycleTime.h"

namespace coretest {

namespace {

// The enum order gives InputA 0, InputB 1, OutputA 2, OutputB 3, so indexes 0 and 1 are receive
// lists and 2 and 3 are transmit lists in every four-element array.
uint32_t Index(StreamList list) { return uint32_t(list); }
StreamList ReceiveList(uint32_t half) { return half == 0 ? StreamList::InputA : StreamList::InputB; }
StreamList TransmitList(uint32_t half) { return half == 0 ? StreamList::OutputA : StreamList::OutputB; }
uint32_t MaxBytes(core::StreamDirection direction)
{
    // Bandwidth is reserved for the largest slot of the direction, so every packet fits.
    return direction == core::StreamDirection::Input ? core::kRxSlotBytes : core::kTxSlotBytes;
}

} // namespace

HostIsochStreams::HostIsochStreams(sim::Bus& bus, Completion completion) : mBus(bus), mCompletion(std::move(completion))
{
    // Lists 2 and 3 are built as transmit lists, matching the enum order. Each callback captures
    // its own list, so a completion is attributed without a search.
    for (uint32_t i = 0; i < 4; ++i) {
        const StreamList list = StreamList(i);
        mLists[i] = std::make_unique<SlotPacketList>(i >= 2, [this, list](sim::IsochListStatus status) {
            Completed(list, status);
        });
    }
}

HostIsochStreams::~HostIsochStreams()
{
    // What is cancelled now no longer reaches a device that is going away.
    mCompletion = [](StreamList, sim::IsochListStatus) {};
    // Cleared first, so a Submit reached during teardown returns without attaching anything.
    mRunning = false;
    StopReceive();
    StopTransmit();
    // Detaching has to come before Free, because Free destroys the contexts and DetachAll skips a
    // queue whose context is gone.
    DetachAll();
    Free(core::StreamDirection::Input);
    Free(core::StreamDirection::Output);
}

bool HostIsochStreams::Allocate(core::StreamDirection direction)
{
    Direction& d = mDirections[uint32_t(direction)];
    // A direction that already holds a channel is left as it is, so calling Allocate twice takes
    // nothing extra.
    if (d.mChannel) {
        return true;
    }
    sim::IsochResourceManager& resources = mBus.IsochResources();
    const std::optional<uint32_t> bandwidth =
        resources.AllocateBandwidth(sim::IsochResourceManager::UnitsFor(MaxBytes(direction), sim::IsochSpeed::S400));
    if (!bandwidth) {
        return false;
    }
    // Passing nullopt lets the manager choose any free channel.
    const std::optional<uint8_t> channel = resources.AllocateChannel(std::nullopt);
    if (!channel) {
        // The bandwidth is given back, so a failed Allocate leaves nothing taken.
        resources.FreeBandwidth(*bandwidth);
        return false;
    }
    d.mChannel = channel;
    d.mBandwidth = bandwidth;
    if (direction == core::StreamDirection::Input) {
        mReceive = std::make_unique<sim::IsochReceiveContext>(mBus.Isoch(), *channel);
    } else {
        mTransmit = std::make_unique<sim::IsochTransmitContext>(mBus.Isoch(), *channel);
    }
    return true;
}

void HostIsochStreams::Free(core::StreamDirection direction)
{
    Direction& d = mDirections[uint32_t(direction)];
    if (!d.mChannel) {
        return;
    }
    // Destroying a context stops it and cancels what it still holds.
    if (direction == core::StreamDirection::Input) {
        mReceive.reset();
    } else {
        mTransmit.reset();
    }
    mBus.IsochResources().FreeChannel(*d.mChannel);
    mBus.IsochResources().FreeBandwidth(*d.mBandwidth);
    // The direction is reset, so Allocated reports false and Allocate can take new resources.
    d = {};
}

bool HostIsochStreams::Allocated(core::StreamDirection direction) const
{
    return mDirections[uint32_t(direction)].mChannel.has_value();
}

std::optional<uint8_t> HostIsochStreams::Channel(core::StreamDirection direction) const
{
    return mDirections[uint32_t(direction)].mChannel;
}

void HostIsochStreams::UseSlots(uint8_t* const* rxA, uint8_t* const* rxB, uint8_t* const* txA, uint8_t* const* txB)
{
    mSlots = {rxA, rxB, txA, txB};
}

void HostIsochStreams::AttachReceive(uint32_t half, uint32_t count)
{
    const uint32_t i = Index(ReceiveList(half));
    // Receive lists get no lengths, and SlotPacketList gives each of their packets the full
    // receive slot size.
    mLists[i]->Prepare(mSlots[i], count, nullptr);
    // The flag is set before attaching so that a completion arriving during Attach can clear it.
    // If Attach refuses the list, the flag is cleared here.
    mPending[i] = true;
    if (!mReceive->Lists().Attach(mLists[i].get())) {
        mPending[i] = false;
    }
}

void HostIsochStreams::AttachTransmit(uint32_t half, uint32_t count, const uint32_t* lengths)
{
    const uint32_t i = Index(TransmitList(half));
    // For example, if Start computes first = 5096 and half 0 has 32 packets, half 0 is stamped
    // with cycle 5096 and half 1 with cycle 5128. The next transmit attach then continues from
    // 5128 plus half 1's count.
    mTxCycleField[half] = sim::CycleTimeAt(mNextTxCycle);
    mNextTxCycle += count;
    mLists[i]->Prepare(mSlots[i], count, lengths);
    mPending[i] = true;
    if (!mTransmit->Lists().Attach(mLists[i].get())) {
        mPending[i] = false;
    }
}

std::optional<sim::Cycles> HostIsochStreams::Start(const uint32_t rxCounts[2], const uint32_t txCounts[2],
                                                   const uint32_t* const txLengths[2])
{
    // Both directions must be allocated. Otherwise nothing is attached and no start cycle is
    // returned.
    if (!mReceive || !mTransmit) {
        return std::nullopt;
    }
    const sim::Cycles first = mBus.Clock().Now() + kStartDelay;
    mRunning = true;
    // Every Start restarts the transmit schedule at its own first cycle.
    mNextTxCycle = first;
    for (uint32_t half = 0; half < 2; ++half) {
        AttachReceive(half, rxCounts[half]);
    }
    for (uint32_t half = 0; half < 2; ++half) {
        AttachTransmit(half, txCounts[half], txLengths[half]);
    }
    // Both contexts begin on the same cycle, the one the transmit schedule starts from.
    mReceive->Start(first);
    mTransmit->Start(first);
    return first;
}

void HostIsochStreams::StopReceive()
{
    if (mReceive) {
        mReceive->Stop();
    }
}

void HostIsochStreams::StopTransmit()
{
    if (mTransmit) {
        mTransmit->Stop();
    }
}

void HostIsochStreams::DetachAll()
{
    for (uint32_t i = 0; i < 4; ++i) {
        // Queue indexes 0 and 1 belong to the receive context and 2 and 3 to the transmit context.
        // A missing context skips its lists.
        sim::IsochListQueue* queue = i < 2 ? (mReceive ? &mReceive->Lists() : nullptr)
                                           : (mTransmit ? &mTransmit->Lists() : nullptr);
        if (queue != nullptr) {
            queue->Detach(mLists[i].get());
        }
    }
}

void HostIsochStreams::Submit(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths)
{
    // Only halves 0 and 1 exist, and both contexts must be present.
    if (!mRunning || half > 1 || !mReceive || !mTransmit) {
        return;
    }
    AttachReceive(half, rxCount);
    AttachTransmit(half, txCount, lengths);
}

bool HostIsochStreams::AnyPending() const
{
    for (const std::atomic<bool>& pending : mPending) {
        if (pending) {
            return true;
        }
    }
    return false;
}

uint64_t HostIsochStreams::MissedCycles() const
{
    // A missing context counts as zero missed turns.
    return (mReceive ? mReceive->Lists().MissedTurns() : 0) + (mTransmit ? mTransmit->Lists().MissedTurns() : 0);
}

void HostIsochStreams::Completed(StreamList list, sim::IsochListStatus status)
{
    // The flag is cleared before the callback runs, so a Submit made from inside the callback sets
    // the flag again and that setting is not overwritten.
    mPending[Index(list)] = false;
    mCompletion(list, status);
}

} // namespace coretest
