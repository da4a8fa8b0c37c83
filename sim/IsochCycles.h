#pragma once
// The isochronous side of the bus: once every cycle (8000 a second, on the
// virtual clock) each attached port may send, then every port sees every
// packet sent in that cycle. One talker per channel and cycle. The cycle runs
// only while some port is attached, so an idle bus costs the clock nothing.

#include "sim/VirtualClock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sim {

struct IsochPacket {
    uint8_t channel;
    uint8_t tag;
    uint8_t sy;
    const uint8_t* data; // the payload as on the wire (the CIP header and the data)
    uint32_t length;
};

class IsochCycle {
public:
    static constexpr uint32_t kMaxPayload = 2048; // the most one S400 packet carries

    Cycles Number() const { return mNumber; }
    uint32_t CycleTime() const;
    // Copies the packet into the cycle; false (nothing sent) when the channel
    // already carries a packet in this cycle, or the channel or length is out
    // of range.
    bool Send(uint8_t channel, uint8_t tag, uint8_t sy, const uint8_t* data, size_t length);
    size_t PacketCount() const { return mPackets.size(); }
    IsochPacket PacketAt(size_t index) const;

private:
    friend class IsochCycles;
    struct Entry {
        uint8_t channel, tag, sy;
        size_t offset;
        uint32_t length;
    };
    void Begin(Cycles number);

    Cycles mNumber = 0;
    std::vector<Entry> mPackets;
    std::vector<uint8_t> mBytes;
    uint64_t mChannelsUsed = 0;
};

class IsochPort {
public:
    virtual ~IsochPort() = default;
    // First phase of a cycle: send what this port sends.
    virtual void OnCycleTalk(IsochCycle& /*cycle*/) {}
    // Second phase: each packet of the cycle, in the order sent (its own too).
    virtual void OnCyclePacket(const IsochCycle& /*cycle*/, const IsochPacket& /*packet*/) {}
};

class IsochCycles {
public:
    explicit IsochCycles(VirtualClock& clock) : mClock(clock) {}
    ~IsochCycles();
    IsochCycles(const IsochCycles&) = delete;
    IsochCycles& operator=(const IsochCycles&) = delete;

    // The port takes part from the next cycle on.
    void AddPort(IsochPort* port);
    // Once this returns the port is not called again and no call of it is
    // still running on another thread.
    void RemovePort(IsochPort* port);

private:
    void ScheduleLocked();
    void Tick();
    bool Attached(IsochPort* port);

    VirtualClock& mClock;
    std::mutex mLock;
    std::condition_variable mTickDone;
    std::vector<IsochPort*> mPorts;
    std::vector<IsochPort*> mTickPorts; // the ports of the cycle that runs, kept to spare an allocation a cycle
    std::optional<VirtualClock::EventId> mNextTick;
    std::optional<std::thread::id> mTickThread;
    IsochCycle mCycle;
};

} // namespace sim
