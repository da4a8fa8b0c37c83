#pragma once
// Guards a callback that one side may withdraw while another side calls it.
// Once Close() returns, no call runs any more, none is still running on
// another thread, and none starts. A call on the closing thread itself (the
// callback withdrawing itself) is not waited for: it is the closer.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class CallGate {
public:
    CallGate() = default;
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    // True when the gate is open; the caller then runs its call and Leave()s.
    bool Enter();
    void Leave();
    void Close();
    bool IsClosed() const;

private:
    bool InsideOnOtherThreads() const;

    mutable std::mutex mLock;
    std::condition_variable mLeft;
    std::vector<std::thread::id> mInside;
    bool mClosed = false;
};

// Enter/Leave as a scope.
class CallGateEntry {
public:
    explicit CallGateEntry(CallGate& gate) : mGate(gate), mEntered(gate.Enter()) {}
    ~CallGateEntry()
    {
        if (mEntered) {
            mGate.Leave();
        }
    }
    CallGateEntry(const CallGateEntry&) = delete;
    CallGateEntry& operator=(const CallGateEntry&) = delete;
    explicit operator bool() const { return mEntered; }

private:
    CallGate& mGate;
    bool mEntered;
};

} // namespace sim
