/*
 * Runs the steps of one pump through a single atomic state word. Kick either starts a pass on its
 * own thread or leaves a run-again mark for the pass already under way. WriteCompleted either
 * hands its completion to the thread still inside a step, ends a stopped pass, or takes the guard
 * and runs the next step itself. After each step, GoOnAfter decides whether the same thread runs
 * another step. Only a thread that set kGuard calls RunPass.
 */
#include "busdriver/core/RegisterPump.h"

namespace core {

void RegisterPump::Kick()
{
    uint32_t state = mState.load(std::memory_order_relaxed);
    for (;;) {
        if ((state & kStopped) != 0) {
            return;
        }
        const bool active = (state & kBusy) != 0;
        // A busy pump is only marked. The thread running steps sees kRunAgain in GoOnAfter and
        // runs the step once more before the pass ends.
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
        const bool stopped = (state & kStopped) != 0;
        // There are three cases. If the stepping thread still holds the guard, only kCompleted is
        // set for it. If the pump is stopped, every pass bit is cleared so IsBusy turns false.
        // Otherwise this thread takes the guard and runs the next step.
        const uint32_t next = handOver ? state | kCompleted : stopped ? state & ~kPassBits : state | kGuard;
        if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            if (!handOver && !stopped) {
                RunPass();
            }
            return;
        }
    }
}

void RegisterPump::RunPass()
{
    while (GoOnAfter(mStep())) {
    }
}

bool RegisterPump::GoOnAfter(StepResult result)
{
    uint32_t state = mState.load(std::memory_order_relaxed);
    for (;;) {
        const bool stopped = (state & kStopped) != 0;
        // A write that was not issued never completes, so the next step runs at once and the state
        // word is left as it is.
        if (result == StepResult::NotIssued && !stopped) {
            return true;
        }
        bool goOn = false;
        uint32_t next = state & ~kPassBits; // the pass ends
        // The write is in flight and its completion has not come yet. The guard is dropped but
        // kBusy stays, so WriteCompleted takes over the pass.
        if (result == StepResult::Issued && (state & kCompleted) == 0) {
            // The completion will run the next step, or end the pass.
            next = state & ~kGuard;
        } else if (!stopped) {
            // Completed already: the next step runs here; else a kick came.
            goOn = result == StepResult::Issued || (state & kRunAgain) != 0;
            if (goOn) {
                // Only the bit being acted on is cleared. For example, Done with kRunAgain set
                // clears kRunAgain and runs the step again. If kRunAgain is not set, the default
                // clears every pass bit and the pass ends.
                next = state & ~(result == StepResult::Issued ? kCompleted : kRunAgain);
            }
        }
        if (mState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            return goOn;
        }
    }
}

} // namespace core
