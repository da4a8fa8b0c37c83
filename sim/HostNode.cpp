/*
 * Serves the host's side of the bus: inbound writes are matched against the open ranges and passed
 * to that range's handler, reads always fail, and bus resets go to one replaceable observer. mLock
 * guards the range map only while it is searched or changed. Handlers run outside it, behind each
 * range's gate, so CloseRange can drop a range while a write is under way and still return only
 * after that write has left the handler.
 */
#include "sim/HostNode.h"

#include <vector>

namespace sim {

BusStatus HostNode::Read(uint64_t, uint8_t*, size_t)
{
    return BusStatus::AddressError;
}

BusStatus HostNode::Write(uint64_t offset, const uint8_t* data, size_t length)
{
    // A shared copy keeps the range alive through the handler call even if CloseRange erases it
    // from the map meanwhile.
    std::shared_ptr<Range> range;
    {
        std::lock_guard guard(mLock);
        for (const auto& [id, candidate] : mRanges) {
            if (offset >= candidate->offset && offset - candidate->offset < candidate->length) {
                range = candidate;
                break;
            }
        }
    }
    // The check compares against the room left rather than offset + length, so a huge length
    // cannot wrap. For example, with a range at 0x1000 of length 0x100 and a write at 0x1080, the
    // room is 0x80, so a 0x81-byte write fails.
    if (!range || length > range->length - (offset - range->offset)) {
        return BusStatus::AddressError;
    }
    CallGateEntry entry(range->gate);
    if (!entry) {
        return BusStatus::AddressError; // closed meanwhile
    }
    return range->handler(offset - range->offset, data, length);
}

void HostNode::OnBusReset(uint32_t generation, uint16_t nodeNumber)
{
    std::lock_guard guard(mObserverLock);
    if (mResetObserver) {
        mResetObserver(generation, nodeNumber);
    }
}

void HostNode::SetResetObserver(ResetObserver observer)
{
    std::lock_guard guard(mObserverLock);
    mResetObserver = std::move(observer);
}

bool HostNode::OverlapsLocked(uint64_t offset, uint64_t length) const
{
    for (const auto& [id, range] : mRanges) {
        // Half-open intervals meet when each starts before the other ends.
        if (offset < range->offset + range->length && range->offset < offset + length) {
            return true;
        }
    }
    return false;
}

std::optional<HostNode::RangeId> HostNode::OpenRange(std::optional<uint64_t> offset, uint64_t length, WriteHandler handler)
{
    // Rejecting a length above kAddressSpace first keeps kAddressSpace - length below from
    // wrapping.
    if (length == 0 || length > kAddressSpace) {
        return std::nullopt;
    }
    std::lock_guard guard(mLock);
    uint64_t place = 0;
    if (offset) {
        place = *offset;
        if (place > kAddressSpace - length || OverlapsLocked(place, length)) {
            return std::nullopt;
        }
    } else {
        place = kRangeBase;
        while (OverlapsLocked(place, length)) {
            place += kRangeAlign;
            if (place > kAddressSpace - length) {
                return std::nullopt;
            }
        }
    }
    auto range = std::make_shared<Range>();
    range->offset = place;
    range->length = length;
    range->handler = std::move(handler);
    const RangeId id = mNextId++;
    mRanges.emplace(id, std::move(range));
    return id;
}

std::optional<uint64_t> HostNode::RangeOffset(RangeId id) const
{
    std::lock_guard guard(mLock);
    auto found = mRanges.find(id);
    if (found == mRanges.end()) {
        return std::nullopt;
    }
    return found->second->offset;
}

void HostNode::CloseRange(RangeId id)
{
    std::shared_ptr<Range> range;
    {
        std::lock_guard guard(mLock);
        auto found = mRanges.find(id);
        if (found == mRanges.end()) {
            return;
        }
        range = found->second;
        mRanges.erase(found);
    }
    range->gate.Close();
}

size_t HostNode::RangeCount() const
{
    std::lock_guard guard(mLock);
    return mRanges.size();
}

} // namespace sim
