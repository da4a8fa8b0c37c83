/*
 * Fills the next receive slot with a stamp, a header word and the payload for each packet that
 * arrives on this context's channel.
 */
#include "sim/IsochReceiveContext.h"

#include "sim/CycleTime.h"

#include <algorithm>
#include <cstring>

namespace sim {

IsochReceiveContext::IsochReceiveContext(IsochCycles& cycles, uint8_t channel) : mCycles(cycles), mChannel(channel)
{
}

IsochReceiveContext::~IsochReceiveContext()
{
    // Stop comes first because RemovePort returns only once no cycle call is running, so
    // cancelling cannot race a turn.
    Stop();
    mLists.CancelAll();
}

void IsochReceiveContext::Start(Cycles first)
{
    mLists.Start(first);
    mCycles.AddPort(this);
}

void IsochReceiveContext::Stop()
{
    mLists.Stop();
    mCycles.RemovePort(this);
}

void IsochReceiveContext::OnCyclePacket(const IsochCycle& cycle, const IsochPacket& packet)
{
    if (packet.channel != mChannel) {
        return;
    }
    const std::optional<IsochListQueue::Turn> turn = mLists.BeginTurn(cycle.Number());
    if (!turn) {
        return;
    }
    const IsochPacketList::Slot& slot = turn->slot;
    const uint32_t cycleTime = cycle.CycleTime();
    // For example, with seconds 10 and cycle 100: 10 & 7 = 2, so stamp = 2 << 13 | 100 = 16484.
    const uint32_t stamp = (CycleTimeSeconds(cycleTime) & 7) << 13 | CycleTimeCycle(cycleTime);
    const uint32_t header = packet.length << 16 | uint32_t(packet.tag) << 14 | uint32_t(packet.channel) << 8 | kIsochTcode << 4 |
                            packet.sy;
    // A slot too small for the 8 header bytes receives nothing, but EndTurn still uses it up.
    if (slot.data != nullptr && slot.length >= kSlotHeaderBytes) {
        std::memcpy(slot.data, &stamp, 4);
        std::memcpy(slot.data + 4, &header, 4);
        const uint32_t room = slot.length - kSlotHeaderBytes;
        std::memcpy(slot.data + kSlotHeaderBytes, packet.data, std::min(packet.length, room));
    }
    mLists.EndTurn(*turn);
}

} // namespace sim
