#pragma once
// The one mechanism behind every register pump (settings, receive addresses,
// LEDs, faders, MIDI out): at most one asynchronous write of its purpose in
// flight, a kick that starts the next write unless one is in flight, and a
// completion that runs the next step.
//
// A step looks at the pump's pending items from the first one on and issues
// at most one write. A kick that finds the pump active never returns empty-
// handed: it leaves a run-again mark, and the pass that would end runs the step
// once more instead, so a change stored after the step passed its item still
// reaches the unit. Only kicks re-run a pump; items that stay pending do not.
//
// Nothing here blocks, allocates or recurses: a completion delivered inside the
// write call (or on another thread while the step still runs) is handed to the
// thread that runs the step, which then runs the next step itself.
//
// A stopped pump starts no pass: kicks are dropped and the pass under way ends
// after its step, or at its write's completion, so that its owner can wait for
// it to go idle and then take away what the steps use.

#include <atomic>
#include <cstdint>
#include <functional>

namespace core {

enum class StepResult {
    Issued,    // a write is in flight; its completion calls WriteCompleted()
    NotIssued, // the write could not be issued (and never completes); its item counts as sent, go on
    Done,      // nothing pending
};

class RegisterPump {
public:
    using Step = std::function<StepResult()>;

    explicit RegisterPump(Step step) : mStep(std::move(step)) {}
    RegisterPump(const RegisterPump&) = delete;
    RegisterPump& operator=(const RegisterPump&) = delete;

    // From any context, by anyone who stored a pending item.
    void Kick();
    // From the completion routine of every write the step issued, whatever its
    // outcome.
    void WriteCompleted();

    // Stop takes effect at once; the caller waits for !IsBusy() before it takes
    // away what the steps read. Items stored meanwhile stay pending.
    void Stop() { mState.fetch_or(kStopped, std::memory_order_acq_rel); }
    void Restart() { mState.fetch_and(~kStopped, std::memory_order_acq_rel); }

    // True while a pass is under way: a step runs or a write is in flight.
    bool IsBusy() const { return (mState.load(std::memory_order_acquire) & kBusy) != 0; }

private:
    // One word, so that every test-and-change below is one atomic step.
    static constexpr uint32_t kGuard = 1;     // a thread is running steps
    static constexpr uint32_t kBusy = 2;      // a pass is under way
    static constexpr uint32_t kRunAgain = 4;  // kicked during the pass
    static constexpr uint32_t kCompleted = 8; // the write completed while its step still ran
    static constexpr uint32_t kStopped = 16;  // no pass starts or goes on
    static constexpr uint32_t kPassBits = kGuard | kBusy | kRunAgain | kCompleted;

    // Runs steps while this thread holds the guard.
    void RunPass();
    // After a step: true when this thread runs the next one.
    bool GoOnAfter(StepResult result);

    Step mStep;
    std::atomic<uint32_t> mState{0};
};

} // namespace core
