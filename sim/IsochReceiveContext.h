#pragma once
// The host's isochronous receive on one channel: each packet that arrives on
// the channel is written, in the cycle it arrives, into the next slot of the
// attached lists:
//   bytes 0-3  time-stamp word, host byte order: bits 0-12 the arrival cycle
//              (0-7999), bits 13-15 the low three bits of the seconds count
//   bytes 4-7  the isochronous packet header word, host byte order: bits 16-31
//              the data length, 14-15 tag, 8-13 channel, 4-7 tcode (0xA), 0-3 sy
//   bytes 8-   the payload as on the wire (CIP header, then the data blocks)
// A payload longer than the slot holds is cut at the slot's end; the header
// word still gives its true length. A packet with no slot free is dropped.

#include "sim/IsochCycles.h"
#include "sim/IsochListQueue.h"

#include <cstdint>
#include <optional>

namespace sim {

class IsochReceiveContext : public IsochPort {
public:
    static constexpr uint32_t kSlotHeaderBytes = 8;
    static constexpr uint32_t kIsochTcode = 0xA;

    IsochReceiveContext(IsochCycles& cycles, uint8_t channel);
    ~IsochReceiveContext() override; // cancels the lists still attached
    IsochReceiveContext(const IsochReceiveContext&) = delete;
    IsochReceiveContext& operator=(const IsochReceiveContext&) = delete;

    uint8_t Channel() const { return mChannel; }
    IsochListQueue& Lists() { return mLists; }
    // Packets move from the cycle `first` on (a cycle already past means the
    // next one), until Stop. A stopped context keeps its lists.
    void Start(Cycles first);
    void Stop();

    void OnCyclePacket(const IsochCycle& cycle, const IsochPacket& packet) override;

private:
    IsochCycles& mCycles;
    const uint8_t mChannel;
    IsochListQueue mLists;
};

} // namespace sim
