#pragma once
// Small nodes the sim tests put on the bus.

#include "sim/Bus.h"
#include "sim/IsochCycles.h"

#include <cstring>
#include <vector>

namespace simtest {

// A node with 64 bytes of plain memory that remembers its last reset.
class MemoryNode : public sim::BusNode {
public:
    explicit MemoryNode(uint64_t guid) : mGuid(guid) {}
    uint64_t Guid() const override { return mGuid; }
    sim::BusStatus Read(uint64_t offset, uint8_t* data, size_t length) override
    {
        if (offset + length > sizeof(mSpace)) {
            return sim::BusStatus::AddressError;
        }
        std::memcpy(data, mSpace + offset, length);
        return sim::BusStatus::Complete;
    }
    sim::BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) override
    {
        if (offset + length > sizeof(mSpace)) {
            return sim::BusStatus::AddressError;
        }
        std::memcpy(mSpace + offset, data, length);
        return sim::BusStatus::Complete;
    }
    void OnBusReset(uint32_t generation, uint16_t nodeNumber) override
    {
        mGeneration = generation;
        mNodeNumber = nodeNumber;
    }
    uint32_t mGeneration = 0;
    uint16_t mNodeNumber = 0xFFFF;
    uint8_t mSpace[64] = {};

private:
    uint64_t mGuid;
};

// Talks one packet a cycle on its channel while it has bytes to send (the
// first byte counts the cycles), and keeps every packet it hears.
class TalkerNode : public sim::IsochPort {
public:
    struct Heard {
        sim::Cycles cycle;
        uint8_t channel;
        uint8_t tag;
        std::vector<uint8_t> bytes;
    };
    TalkerNode(uint8_t channel, size_t length) : mChannel(channel), mLength(length) {}
    void OnCycleTalk(sim::IsochCycle& cycle) override
    {
        if (mLength == 0) {
            return;
        }
        std::vector<uint8_t> bytes(mLength, 0xA5);
        bytes[0] = uint8_t(mSent);
        if (cycle.Send(mChannel, 1, 0, bytes.data(), bytes.size())) {
            ++mSent;
        } else {
            ++mRefused;
        }
    }
    void OnCyclePacket(const sim::IsochCycle& cycle, const sim::IsochPacket& packet) override
    {
        mHeard.push_back(Heard{cycle.Number(), packet.channel, packet.tag, {packet.data, packet.data + packet.length}});
    }
    uint8_t mChannel;
    size_t mLength;
    size_t mSent = 0;
    size_t mRefused = 0;
    std::vector<Heard> mHeard;
};

} // namespace simtest
