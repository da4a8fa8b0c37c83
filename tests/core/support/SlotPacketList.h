#pragma once
// One of the core's packet lists as the simulated bus sees it: the first n
// slots of a half, n set at each attach. The bus asks for a slot only in the
// cycle its packet moves, so the bytes are written (receive) or read
// (transmit) then, never copied at attach or completion. Transmit lengths
// are taken at attach, as a descriptor's are.

#include "busdriver/core/IsochPacket.h"
#include "sim/IsochPacketList.h"

#include <cstdint>
#include <functional>

namespace coretest {

class SlotPacketList : public sim::IsochPacketList {
public:
    using Completed = std::function<void(sim::IsochListStatus)>;

    SlotPacketList(bool transmit, Completed completed) : mTransmit(transmit), mCompleted(std::move(completed)) {}

    // The slots stay the core's; `lengths` is read here and not kept.
    void Prepare(uint8_t* const* slots, uint32_t count, const uint32_t* lengths);

    size_t PacketCount() const override { return mCount; }
    Slot SlotAt(size_t index) override;
    void OnListComplete(sim::IsochListStatus status) override { mCompleted(status); }

private:
    const bool mTransmit;
    const Completed mCompleted;
    uint8_t* const* mSlots = nullptr;
    uint32_t mCount = 0;
    uint32_t mLengths[core::kPacketsPerList] = {};
};

} // namespace coretest
