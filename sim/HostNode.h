#pragma once
// The host's own node: the computer's 1394 controller on the bus. Units write
// into address ranges that the host has opened in its address space; every
// other access to the host's space gets an address error.

#include "sim/Bus.h"
#include "sim/CallGate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sim {

class HostNode : public BusNode {
public:
    // A write that landed in a range: the offset is from the range's start.
    using WriteHandler = std::function<BusStatus(uint64_t offsetInRange, const uint8_t* data, size_t length)>;
    using ResetObserver = std::function<void(uint32_t generation, uint16_t nodeNumber)>;
    using RangeId = uint64_t;

    // Where ranges that ask for no particular address are placed: offset high
    // 0x0001, offset low 0x20000000 on, page by page.
    static constexpr uint64_t kRangeBase = 0x0001'2000'0000;
    static constexpr uint64_t kRangeAlign = 4096;
    static constexpr uint64_t kAddressSpace = uint64_t(1) << 48;

    explicit HostNode(uint64_t guid) : mGuid(guid) {}

    uint64_t Guid() const override { return mGuid; }
    bool IsHost() const override { return true; }
    BusStatus Read(uint64_t offset, uint8_t* data, size_t length) override;
    BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) override;
    void OnBusReset(uint32_t generation, uint16_t nodeNumber) override;

    // Told of every bus reset, on the thread that reset the bus. Setting
    // another (or none) waits for a call of the old one to end.
    void SetResetObserver(ResetObserver observer);

    // Opens [offset, offset + length) for writes; with no offset, the next free
    // place from kRangeBase. Nothing when the place is taken or out of space.
    std::optional<RangeId> OpenRange(std::optional<uint64_t> offset, uint64_t length, WriteHandler handler);
    std::optional<uint64_t> RangeOffset(RangeId id) const;
    // Once this returns no write reaches the range's handler, and none is
    // still in it on another thread.
    void CloseRange(RangeId id);
    size_t RangeCount() const;

private:
    struct Range {
        uint64_t offset;
        uint64_t length;
        WriteHandler handler;
        CallGate gate;
    };
    bool OverlapsLocked(uint64_t offset, uint64_t length) const;

    const uint64_t mGuid;
    mutable std::mutex mLock;
    std::map<RangeId, std::shared_ptr<Range>> mRanges;
    RangeId mNextId = 1;
    std::mutex mObserverLock; // held while the observer runs
    ResetObserver mResetObserver;
};

} // namespace sim
