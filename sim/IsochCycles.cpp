/*
 * Runs the simulated isochronous cycle: each tick on the virtual clock builds one IsochCycle, lets
 * every attached port send into it, then hands each packet to every port. At most one tick is
 * pending at a time, and none once the last port is gone. mTickThread marks a running tick so
 * RemovePort can wait for it, unless RemovePort is called from inside that tick.
 */
#include "sim/IsochCycles.h"

#include "sim/CycleTime.h"

#include <algorithm>
#include <cstring>

namespace sim {

uint32_t IsochCycle::CycleTime() const
{
    return CycleTimeAt(mNumber);
}

bool IsochCycle::Send(uint8_t channel, uint8_t tag, uint8_t sy, const uint8_t* data, size_t length)
{
    // The channel is range-checked before the shift, and its bit in mChannelsUsed allows one
    // packet per channel in a cycle.
    if (channel >= 64 || length > kMaxPayload || (mChannelsUsed >> channel & 1) || tag > 3 || sy > 15) {
        return false;
    }
    mChannelsUsed |= uint64_t(1) << channel;
    const size_t offset = mBytes.size();
    mBytes.resize(offset + length);
    if (length > 0) {
        std::memcpy(mBytes.data() + offset, data, length);
    }
    // Entries keep offsets into mBytes rather than pointers, since a later resize may move the
    // buffer.
    mPackets.push_back(Entry{channel, tag, sy, offset, uint32_t(length)});
    return true;
}

IsochPacket IsochCycle::PacketAt(size_t index) const
{
    const Entry& entry = mPackets.at(index);
    return IsochPacket{entry.channel, entry.tag, entry.sy, mBytes.data() + entry.offset, entry.length};
}

void IsochCycle::Begin(Cycles number)
{
    mNumber = number;
    mPackets.clear();
    mBytes.clear();
    mChannelsUsed = 0;
}

IsochCycles::~IsochCycles()
{
    std::lock_guard guard(mLock);
    if (mNextTick) {
        mClock.Cancel(*mNextTick);
    }
}

void IsochCycles::AddPort(IsochPort* port)
{
    std::lock_guard guard(mLock);
    if (std::find(mPorts.begin(), mPorts.end(), port) == mPorts.end()) {
        mPorts.push_back(port);
    }
    ScheduleLocked();
}

void IsochCycles::RemovePort(IsochPort* port)
{
    std::unique_lock guard(mLock);
    mPorts.erase(std::remove(mPorts.begin(), mPorts.end(), port), mPorts.end());
    // Waits out a tick on another thread. A port removing itself from its own callback does not
    // wait, since that wait would never end.
    mTickDone.wait(guard, [this] { return !mTickThread || *mTickThread == std::this_thread::get_id(); });
}

void IsochCycles::ScheduleLocked()
{
    if (!mNextTick && !mPorts.empty()) {
        mNextTick = mClock.ScheduleAfter(1, [this] { Tick(); });
    }
}

bool IsochCycles::Attached(IsochPort* port)
{
    std::lock_guard guard(mLock);
    return std::find(mPorts.begin(), mPorts.end(), port) != mPorts.end();
}

void IsochCycles::Tick()
{
    std::vector<IsochPort*>& ports = mTickPorts;
    {
        std::lock_guard guard(mLock);
        mNextTick.reset();
        mTickThread = std::this_thread::get_id();
        // Ports are called from a snapshot with the lock released, so callbacks may add or remove
        // ports; Attached skips any port removed mid-cycle.
        ports.assign(mPorts.begin(), mPorts.end());
    }
    mCycle.Begin(mClock.Now());
    for (IsochPort* port : ports) {
        if (Attached(port)) {
            port->OnCycleTalk(mCycle);
        }
    }
    for (size_t i = 0; i < mCycle.PacketCount(); ++i) {
        const IsochPacket packet = mCycle.PacketAt(i);
        for (IsochPort* port : ports) {
            if (Attached(port)) {
                port->OnCyclePacket(mCycle, packet);
            }
        }
    }
    {
        std::lock_guard guard(mLock);
        mTickThread.reset();
        ScheduleLocked();
    }
    mTickDone.notify_all();
}

} // namespace sim
