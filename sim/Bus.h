#pragma once
// The simulated IEEE 1394 bus: nodes, node numbers and generations, the
// asynchronous transactions between them, the isochronous cycle and the bus's
// isochronous resources. Bytes travel as they do on the wire: every quadlet
// most significant byte first.

#include "sim/CompletionDelivery.h"
#include "sim/ConcurrentMachine.h"
#include "sim/IsochCycles.h"
#include "sim/IsochResourceManager.h"
#include "sim/VirtualClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

enum class BusStatus {
    Complete,     // the node answered
    NoNode,       // no node with that number answers (gone, or never there)
    AddressError, // the node has nothing at that address, or cannot take the write now
};

class BusNode {
public:
    virtual ~BusNode() = default;
    virtual uint64_t Guid() const = 0;
    // Asynchronous transactions addressed to this node; `offset` is the 48-bit
    // address within the node's space.
    virtual BusStatus Read(uint64_t offset, uint8_t* data, size_t length) = 0;
    virtual BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) = 0;
    // Told after every bus reset, with the node's new number.
    virtual void OnBusReset(uint32_t /*generation*/, uint16_t /*nodeNumber*/) {}
    // The host's own node (its 1394 controller); a bus has at most one.
    virtual bool IsHost() const { return false; }
};

class Bus {
public:
    static constexpr uint16_t kLocalBusId = 0xFFC0;   // node ids on the local bus: 0xFFC0 | physical id
    static constexpr uint16_t kMaxNodeNumber = 62;    // 63 addresses every node
    using Response = std::function<void(BusStatus)>;

    // Responses arrive as on a real bus: later, on the clock, or on the
    // bus's worker thread when the machine runs concurrently (a test that
    // needs them inside the call asks for Inline).
    static constexpr Cycles kResponseLatency = 1;
    explicit Bus(VirtualClock& clock) : mClock(clock), mResponses(clock), mIsoch(clock)
    {
        mResponses.SetMode(ConcurrentMachine() ? DeliveryMode::WorkerWhenDue : DeliveryMode::Scheduled);
        mResponses.SetLatency(kResponseLatency);
    }
    // Responses still running finish before the bus goes.
    ~Bus() { mResponses.Stop(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    VirtualClock& Clock() { return mClock; }
    // How the responses of submitted transactions reach their submitters.
    CompletionDelivery& Responses() { return mResponses; }
    IsochCycles& Isoch() { return mIsoch; }
    IsochResourceManager& IsochResources() { return mIsochResources; }

    // Attaching or detaching a node resets the bus.
    void Attach(BusNode* node);
    void Detach(BusNode* node);
    // Raises the generation and numbers the nodes again in attach order.
    void Reset();
    // Raises the generation and gives the nodes, in attach order, these
    // numbers (distinct, 0..kMaxNodeNumber; std::invalid_argument otherwise).
    void Reset(const std::vector<uint16_t>& numbers);

    // The numbers that the next reads of `node`'s number (ReadNodeNumber)
    // find, one a read. A number that differs from the node's current one
    // comes with a bus reset just before the read: the node takes it and the
    // node that held it takes the old one. Reads past the script change nothing.
    void ScriptNodeNumberReads(const BusNode* node, std::vector<uint16_t> numbers);
    std::optional<uint16_t> ReadNodeNumber(const BusNode* node);

    uint32_t Generation() const;
    size_t NodeCount() const;
    std::optional<uint16_t> NodeNumberOf(const BusNode* node) const;
    BusNode* NodeAt(uint16_t nodeNumber) const;
    std::optional<uint16_t> HostNodeNumber() const;
    // The cycle-time register, from the virtual clock (sim/CycleTime.h).
    uint32_t CycleTime() const;

    BusStatus Read(uint16_t nodeNumber, uint64_t offset, uint8_t* data, size_t length);
    BusStatus Write(uint16_t nodeNumber, uint64_t offset, const uint8_t* data, size_t length);
    // A unit's write into the host's address space (NoNode without a host).
    BusStatus WriteToHost(uint64_t offset, const uint8_t* data, size_t length);

    // The transaction reaches the node now; `done` gets its status through
    // Responses() (on the clock after kResponseLatency unless a test asks
    // for inline, drained or lost responses).
    void SubmitRead(uint16_t nodeNumber, uint64_t offset, uint8_t* data, size_t length, Response done);
    void SubmitWrite(uint16_t nodeNumber, uint64_t offset, const uint8_t* data, size_t length, Response done);

private:
    BusNode* NodeAtLocked(uint16_t nodeNumber) const;

    VirtualClock& mClock;
    CompletionDelivery mResponses;
    IsochCycles mIsoch;
    IsochResourceManager mIsochResources;
    mutable std::mutex mLock;
    std::vector<BusNode*> mNodes;    // attach order
    std::vector<uint16_t> mNumbers;  // node number of each, same order
    std::map<const BusNode*, std::deque<uint16_t>> mNumberScripts;
    uint32_t mGeneration = 0;
};

} // namespace sim
