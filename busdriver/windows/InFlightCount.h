#pragma once
// Work that runs without a lock (a period, a delivery into a client) counted
// while it runs, so that whoever changes what that work reads can wait until
// no run that may have read the old state is left. A run enters before it
// reads and leaves when done; the changer publishes the new state first,
// then waits. A wait from inside a run of the same count, on the same thread,
// does not wait for itself.

#include <atomic>
#include <cstdint>

namespace windows {

class InFlightCount {
public:
    InFlightCount() = default;
    InFlightCount(const InFlightCount&) = delete;
    InFlightCount& operator=(const InFlightCount&) = delete;

    // One run, from construction to destruction.
    class Scope {
    public:
        explicit Scope(InFlightCount& count);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class InFlightCount;
        InFlightCount& mCount;
        Scope* mOuter; // this thread's enclosing run, of any count
    };

    // Returns once the only runs left are the caller's own.
    void WaitForIdle() const;
    uint32_t Running() const { return mRunning.load(); }

private:
    std::atomic<uint32_t> mRunning{0};
};

} // namespace windows
