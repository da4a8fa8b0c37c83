#include "busdriver/core/DeliveryTurns.h"

namespace core {

namespace {
constexpr uint32_t kHolderMask = (1u << DeliveryTurns::kDrainerBits) - 1;
} // namespace

bool DeliveryTurns::Take(uint32_t drainer)
{
    uint32_t state = mState.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t holder = state & kHolderMask;
        if (holder == drainer) {
            return true;
        }
        const uint32_t next = holder == 0 ? state | drainer : state | drainer << kDrainerBits;
        if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return holder == 0;
        }
    }
}

uint32_t DeliveryTurns::End()
{
    // Only the holder ends its run, and while it holds the others only mark.
    return mState.exchange(0, std::memory_order_acq_rel) >> kDrainerBits;
}

} // namespace core
