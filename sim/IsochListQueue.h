#pragma once
// The lists a host isochronous context works through, in attach order, one
// packet a cycle once the context has started. It keeps the completion
// promises: each attached list completes exactly once, and when Detach() or
// CancelAll() returns, no call into that list runs or is still running on
// another thread (a list may detach itself from inside its own call).

#include "sim/IsochPacketList.h"
#include "sim/VirtualClock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

class IsochListQueue {
public:
    enum class DetachResult { Cancelled, NotAttached };

    // The slot whose packet moves in this cycle; the context moves its bytes,
    // then calls EndTurn.
    struct Turn {
        IsochPacketList* list;
        size_t index;
        IsochPacketList::Slot slot;
    };

    IsochListQueue() = default;
    IsochListQueue(const IsochListQueue&) = delete;
    IsochListQueue& operator=(const IsochListQueue&) = delete;

    // False for a list without packets or one already attached here.
    bool Attach(IsochPacketList* list);
    DetachResult Detach(IsochPacketList* list);
    void CancelAll();
    size_t AttachedCount() const;

    // Packets move from the cycle `first` on, until Stop.
    void Start(Cycles first);
    void Stop();
    bool Running() const;
    // Cycles in which the context ran but had no slot (nothing sent, or a
    // received packet dropped).
    uint64_t MissedTurns() const;

    std::optional<Turn> BeginTurn(Cycles cycle);
    void EndTurn(const Turn& turn);

private:
    struct Entry {
        IsochPacketList* list;
        size_t next;
    };
    void WaitUntilNotCalling(std::unique_lock<std::mutex>& guard, const IsochPacketList* list);
    void EndCall();

    mutable std::mutex mLock;
    std::condition_variable mCallEnded;
    std::deque<Entry> mLists;
    const IsochPacketList* mCalling = nullptr;
    std::thread::id mCallingThread;
    bool mRunning = false;
    Cycles mFirstCycle = 0;
    uint64_t mMissed = 0;
};

} // namespace sim
