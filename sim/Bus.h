#pragma once
// The simulated IEEE 1394 bus: nodes, node numbers and generations, and the
// asynchronous transactions between them. Bytes travel as they do on the wire:
// every quadlet most significant byte first.

#include "sim/VirtualClock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

enum class BusStatus {
    Complete,     // the node answered
    NoNode,       // no node with that number answers (gone, or never there)
    AddressError, // the node has nothing at that address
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
};

class Bus {
public:
    static constexpr uint16_t kLocalBusId = 0xFFC0; // node ids on the local bus: 0xFFC0 | physical id

    explicit Bus(VirtualClock& clock) : mClock(clock) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    VirtualClock& Clock() { return mClock; }

    // Attaching or detaching a node resets the bus.
    void Attach(BusNode* node);
    void Detach(BusNode* node);
    // Raises the generation and numbers the nodes again in attach order.
    void Reset();

    uint32_t Generation() const;
    size_t NodeCount() const;
    std::optional<uint16_t> NodeNumberOf(const BusNode* node) const;
    BusNode* NodeAt(uint16_t nodeNumber) const;

    BusStatus Read(uint16_t nodeNumber, uint64_t offset, uint8_t* data, size_t length);
    BusStatus Write(uint16_t nodeNumber, uint64_t offset, const uint8_t* data, size_t length);

private:
    VirtualClock& mClock;
    mutable std::mutex mLock;
    std::vector<BusNode*> mNodes; // index = physical node number
    uint32_t mGeneration = 0;
};

} // namespace sim
