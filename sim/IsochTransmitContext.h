#pragma once
// The host's isochronous transmit on one channel: once started, each cycle
// sends the next slot of the attached lists, read from the slot in that very
// cycle, with the slot's length, tag and sy. With no slot there, the cycle
// carries nothing from the host. A slot longer than one packet may carry is
// used up without sending, and counted.

#include "sim/IsochCycles.h"
#include "sim/IsochListQueue.h"

#include <atomic>
#include <cstdint>

namespace sim {

class IsochTransmitContext : public IsochPort {
public:
    IsochTransmitContext(IsochCycles& cycles, uint8_t channel);
    ~IsochTransmitContext() override; // cancels the lists still attached
    IsochTransmitContext(const IsochTransmitContext&) = delete;
    IsochTransmitContext& operator=(const IsochTransmitContext&) = delete;

    uint8_t Channel() const { return mChannel; }
    IsochListQueue& Lists() { return mLists; }
    // Packets move from the cycle `first` on (a cycle already past means the
    // next one), until Stop. A stopped context keeps its lists.
    void Start(Cycles first);
    void Stop();
    uint64_t RejectedPackets() const { return mRejected.load(); }

    void OnCycleTalk(IsochCycle& cycle) override;

private:
    IsochCycles& mCycles;
    const uint8_t mChannel;
    IsochListQueue mLists;
    std::atomic<uint64_t> mRejected{0};
};

} // namespace sim
