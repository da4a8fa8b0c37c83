/*
 * Sends one slot per cycle during the talk phase, copying its bytes out of host memory into a
 * stack buffer before handing them to the cycle.
 */
#include "sim/IsochTransmitContext.h"

#include "sim/ControllerMemoryRead.h"

#include <array>

namespace sim {

IsochTransmitContext::IsochTransmitContext(IsochCycles& cycles, uint8_t channel) : mCycles(cycles), mChannel(channel)
{
}

IsochTransmitContext::~IsochTransmitContext()
{
    Stop();
    mLists.CancelAll();
}

void IsochTransmitContext::Start(Cycles first)
{
    mLists.Start(first);
    mCycles.AddPort(this);
}

void IsochTransmitContext::Stop()
{
    mLists.Stop();
    mCycles.RemovePort(this);
}

void IsochTransmitContext::OnCycleTalk(IsochCycle& cycle)
{
    const std::optional<IsochListQueue::Turn> turn = mLists.BeginTurn(cycle.Number());
    if (!turn) {
        return;
    }
    const IsochPacketList::Slot& slot = turn->slot;
    // A rejected slot still goes to EndTurn, so the list moves on. Send also fails when another
    // port has already taken this channel in the cycle.
    if (slot.data == nullptr || slot.length > IsochCycle::kMaxPayload) {
        ++mRejected;
    } else {
        std::array<uint8_t, IsochCycle::kMaxPayload> payload;
        ReadHostMemory(payload.data(), slot.data, slot.length);
        if (!cycle.Send(mChannel, slot.tag, slot.sy, payload.data(), slot.length)) {
            ++mRejected;
        }
    }
    mLists.EndTurn(*turn);
}

} // namespace sim
