#include "busdriver/core/RegisterPump.h"

namespace core {

void RegisterPump::Kick()
{
    uint32_t state = mState.load(std::memory_order_relaxed);
    for (;;) {
        const bool active = (state & kBusy) != 0;
        const uint32_t next = active ? state | kRunAgain : state | kGuard | kBusy;
        if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            if (!active) {
                RunPass();
            }
            return;
        }
    }
}

void RegisterPump::WriteCompleted()
{
    uint32_t state = mState.load(std::memory_order_relaxed);
    for (;;) {
        // The issuing thread still runs its step: it will run the next one.
        const bool handOver = (state & kGuard) != 0;
        const uint32_t next = handOver ? state | kCompleted : state | kGuard;
        if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            if (!handOver) {
                RunPass();
            }
            return;
        }
    }
}

void RegisterPump::RunPass()
{
    for (;;) {
        const StepResult result = mStep();
        if (result == StepResult::NotIssued) {
            continue;
        }
        uint32_t state = mState.load(std::memory_order_relaxed);
        bool goOn = false;
        for (;;) {
            uint32_t next;
            if (result == StepResult::Issued) {
                // Completed already: run the next step here; else the completion will.
                goOn = (state & kCompleted) != 0;
                next = goOn ? state & ~kCompleted : state & ~kGuard;
            } else {
                goOn = (state & kRunAgain) != 0;
                next = goOn ? state & ~kRunAgain : state & ~(kGuard | kBusy);
            }
            if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
                break;
            }
        }
        if (!goOn) {
            return;
        }
    }
}

} // namespace core
