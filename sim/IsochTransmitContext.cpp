#include "sim/IsochTransmitContext.h"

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
    if (slot.data == nullptr || !cycle.Send(mChannel, slot.tag, slot.sy, slot.data, slot.length)) {
        ++mRejected;
    }
    mLists.EndTurn(*turn);
}

} // namespace sim
