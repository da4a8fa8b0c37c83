/*
 * Queues packet lists for one context and hands out one slot per turn from the list at the head.
 * mCalling and mCallingThread mark the list being called between BeginTurn and EndCall. Detach and
 * CancelAll wait on mCallEnded until that call ends, then complete the lists outside the lock.
 */
#include "sim/IsochListQueue.h"

#include <algorithm>
#include <vector>

namespace sim {

bool IsochListQueue::Attach(IsochPacketList* list)
{
    if (list == nullptr || list->PacketCount() == 0) {
        return false;
    }
    std::lock_guard guard(mLock);
    const bool present = std::any_of(mLists.begin(), mLists.end(), [&](const Entry& e) { return e.list == list; });
    if (present) {
        return false;
    }
    mLists.push_back(Entry{list, 0});
    return true;
}

void IsochListQueue::WaitUntilNotCalling(std::unique_lock<std::mutex>& guard, const IsochPacketList* list)
{
    const auto self = std::this_thread::get_id();
    // Ready when no call runs, when the running call is into another list (a null list counts
    // every list), or when this thread is the one making the call, as for a list detaching itself.
    mCallEnded.wait(guard, [&] { return mCalling == nullptr || (list != nullptr && mCalling != list) || mCallingThread == self; });
}

IsochListQueue::DetachResult IsochListQueue::Detach(IsochPacketList* list)
{
    bool attached = false;
    {
        std::unique_lock guard(mLock);
        // Out of the queue first, so that no further turn starts on it, then
        // wait for a call into it that another thread may be making.
        auto found = std::find_if(mLists.begin(), mLists.end(), [&](const Entry& e) { return e.list == list; });
        if (found != mLists.end()) {
            mLists.erase(found);
            attached = true;
        }
        WaitUntilNotCalling(guard, list);
    }
    // A list that is not attached gets no completion, so no list is completed twice.
    if (!attached) {
        return DetachResult::NotAttached;
    }
    list->OnListComplete(IsochListStatus::Cancelled);
    return DetachResult::Cancelled;
}

void IsochListQueue::CancelAll()
{
    std::vector<IsochPacketList*> cancelled;
    {
        std::unique_lock guard(mLock);
        for (const Entry& entry : mLists) {
            cancelled.push_back(entry.list);
        }
        mLists.clear();
        WaitUntilNotCalling(guard, nullptr);
    }
    for (IsochPacketList* list : cancelled) {
        list->OnListComplete(IsochListStatus::Cancelled);
    }
}

size_t IsochListQueue::AttachedCount() const
{
    std::lock_guard guard(mLock);
    return mLists.size();
}

void IsochListQueue::Start(Cycles first)
{
    std::lock_guard guard(mLock);
    mRunning = true;
    mFirstCycle = first;
}

void IsochListQueue::Stop()
{
    std::lock_guard guard(mLock);
    mRunning = false;
}

bool IsochListQueue::Running() const
{
    std::lock_guard guard(mLock);
    return mRunning;
}

uint64_t IsochListQueue::MissedTurns() const
{
    std::lock_guard guard(mLock);
    return mMissed;
}

std::optional<IsochListQueue::Turn> IsochListQueue::BeginTurn(Cycles cycle)
{
    std::lock_guard guard(mLock);
    // Before Start's first cycle, or after Stop, nothing is counted; only a running queue with no
    // list counts a missed turn.
    if (!mRunning || cycle < mFirstCycle) {
        return std::nullopt;
    }
    if (mLists.empty()) {
        ++mMissed;
        return std::nullopt;
    }
    Entry& head = mLists.front();
    mCalling = head.list;
    mCallingThread = std::this_thread::get_id();
    return Turn{head.list, head.next, head.list->SlotAt(head.next)};
}

void IsochListQueue::EndTurn(const Turn& turn)
{
    bool last = false;
    {
        std::lock_guard guard(mLock);
        // A detach during the turn has taken the list out; it completes the
        // list itself once this call has ended.
        auto found = std::find_if(mLists.begin(), mLists.end(), [&](const Entry& e) { return e.list == turn.list; });
        if (found != mLists.end()) {
            found->next = turn.index + 1;
            last = found->next >= turn.list->PacketCount();
            if (last) {
                mLists.erase(found);
            }
        }
    }
    turn.list->OnPacketDone(turn.index);
    if (last) {
        turn.list->OnListComplete(IsochListStatus::Done);
    }
    // mCalling is cleared only after the callbacks, so a waiting Detach cannot complete the list
    // while they run.
    EndCall();
}

void IsochListQueue::EndCall()
{
    {
        std::lock_guard guard(mLock);
        mCalling = nullptr;
    }
    mCallEnded.notify_all();
}

} // namespace sim
