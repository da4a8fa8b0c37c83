#pragma once
// The host's side of a main unit's two isochronous streams on the simulated
// bus, as the test platform carries it out for the device core: per direction
// a channel, bandwidth and the host's context on that channel; the four
// packet lists over the core's slots; the cycle at which each transmit list
// is scheduled to start. Consecutive transmit lists follow each other without
// a gap; a list attached late goes out late, and its scheduled cycle says so.

#include "tests/core/support/SlotPacketList.h"

#include "busdriver/core/PlatformTypes.h"
#include "sim/Bus.h"
#include "sim/IsochReceiveContext.h"
#include "sim/IsochTransmitContext.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace coretest {

enum class StreamList : uint32_t { InputA, InputB, OutputA, OutputB };

class HostIsochStreams {
public:
    using Completion = std::function<void(StreamList list, sim::IsochListStatus status)>;

    // The streams start this many cycles after the start was asked for.
    static constexpr sim::Cycles kStartDelay = 4096;
    static constexpr uint8_t kSpeedCode = 2; // what the unit's speed registers get

    HostIsochStreams(sim::Bus& bus, Completion completion);
    ~HostIsochStreams();
    HostIsochStreams(const HostIsochStreams&) = delete;
    HostIsochStreams& operator=(const HostIsochStreams&) = delete;

    // A channel and bandwidth for one direction (true), or nothing taken.
    bool Allocate(core::StreamDirection direction);
    void Free(core::StreamDirection direction);
    bool Allocated(core::StreamDirection direction) const;
    std::optional<uint8_t> Channel(core::StreamDirection direction) const;

    // The core's slot tables, per half: receive, then transmit.
    void UseSlots(uint8_t* const* rxA, uint8_t* const* rxB, uint8_t* const* txA, uint8_t* const* txB);

    // Attaches both halves and lets both contexts run from the start cycle,
    // kStartDelay from now; returns that cycle. Nothing without both directions.
    std::optional<sim::Cycles> Start(const uint32_t rxCounts[2], const uint32_t txCounts[2],
                                     const uint32_t* const txLengths[2]);
    // Contexts stopped, every attached list detached (each completes once).
    void StopReceive();
    void StopTransmit();
    void DetachAll();
    // Hands a half's lists back to the bus; nothing unless running.
    void Submit(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths);
    bool Running() const { return mRunning.load(); }
    void SetRunning(bool running) { mRunning.store(running); }

    // The bus cycle-time value of each transmit list's scheduled start.
    const uint32_t* TxCycleField(uint32_t half) const { return &mTxCycleField[half & 1]; }
    bool AnyPending() const;
    // Cycles in which a running context had no slot: the engine was late.
    uint64_t MissedCycles() const;

private:
    struct Direction {
        std::optional<uint8_t> mChannel;
        std::optional<uint32_t> mBandwidth;
    };
    void AttachReceive(uint32_t half, uint32_t count);
    void AttachTransmit(uint32_t half, uint32_t count, const uint32_t* lengths);
    void Completed(StreamList list, sim::IsochListStatus status);

    sim::Bus& mBus;
    Completion mCompletion;
    std::array<Direction, 2> mDirections;
    std::unique_ptr<sim::IsochReceiveContext> mReceive;
    std::unique_ptr<sim::IsochTransmitContext> mTransmit;
    std::array<std::unique_ptr<SlotPacketList>, 4> mLists;
    std::array<uint8_t* const*, 4> mSlots = {};
    std::array<std::atomic<bool>, 4> mPending = {};
    std::atomic<bool> mRunning{false};
    sim::Cycles mNextTxCycle = 0;
    uint32_t mTxCycleField[2] = {};
};

} // namespace coretest
