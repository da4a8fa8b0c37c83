#pragma once
// The drainers that hand a device's events to the host's clients (the unit's
// MIDI in, the surface's output) take turns: one drainer's run delivers at a
// time, so a client's callback is never entered by two of them at once, and
// what one run hands on (a SysEx the unit wrote in one go) reaches the client
// unbroken. A drainer that finds the turn taken does not wait, since the run
// in progress may be its own caller further up the stack: it is marked, and
// the run that ends kicks the drainers marked meanwhile.

#include <atomic>
#include <cstdint>

namespace core {

class DeliveryTurns {
public:
    // Each drainer is one bit, below kDrainerBits.
    static constexpr uint32_t kDrainerBits = 16;

    // True when `drainer`'s run holds the turn, taken now or by an earlier
    // step of the same run; false when another run holds it (`drainer` is
    // then marked).
    bool Take(uint32_t drainer);
    // Ends the run that holds the turn (called by that run only); returns
    // the drainers marked during it.
    uint32_t End();

private:
    // The holder's bit, and above it the marked drainers' bits.
    std::atomic<uint32_t> mState{0};
};

} // namespace core
