#pragma once
// Address ranges on the host node, backed by the receive buffers of the
// driver's FIFO list. A node's write into a range takes one buffer off the
// list, puts the bytes into it at the write's offset and, when the range
// asked for write notification, runs the driver's routine at DISPATCH_LEVEL
// with the buffer; the driver gives the buffer back. A write finds the node
// an address error (and lands nowhere) when the range grants no write
// access, the list is empty, or the bytes would not fit the buffer. Once a
// range is freed no routine of it runs, nor is one still running on another
// thread.

#include "platform/ieee1394/AddressRangeRecords.h"
#include "platform/ieee1394/BusStatus.h"
#include "platform/ieee1394/RequestBlock.h"
#include "sim/HostNode.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kernel {
class DriverObject;
}

namespace ieee1394 {

class AddressRanges {
public:
    explicit AddressRanges(sim::HostNode& host) : mHost(host) {}
    ~AddressRanges(); // closes the ranges drivers left open
    AddressRanges(const AddressRanges&) = delete;
    AddressRanges& operator=(const AddressRanges&) = delete;

    // `driver` is the one whose routine the range names.
    NTSTATUS Allocate(AllocateAddressRangeRequest& request, kernel::DriverObject* driver);
    NTSTATUS Free(const FreeAddressRangeRequest& request);
    size_t Count() const;
    // Writes that found no receive buffer on the list.
    uint64_t WritesWithoutBuffer() const { return mWithoutBuffer.load(); }

private:
    struct Range {
        AllocateAddressRangeRequest settings;
        kernel::DriverObject* driver;
        uint32_t offsetHigh;
        uint32_t offsetLow;
    };
    sim::BusStatus OnWrite(const Range& range, uint64_t offset, const uint8_t* data, size_t length);

    sim::HostNode& mHost;
    mutable std::mutex mLock;
    std::map<BusHandle, sim::HostNode::RangeId> mRanges;
    BusHandle mNextHandle = 1;
    std::atomic<uint64_t> mWithoutBuffer{0};
};

} // namespace ieee1394
