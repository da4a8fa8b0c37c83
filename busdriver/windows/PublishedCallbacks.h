#pragma once
// A client's callbacks as one published record, and the guard that lets a
// client unregister them safely: a caller takes one snapshot for its whole
// call (a new function never pairs with an old context), and Publish, below
// DISPATCH_LEVEL, returns only once every call made with the old record has
// returned, so that the client may free its context after it. A call made
// from inside a callback does not wait for itself.
//
// Two slots: readers count themselves into the current one; a publish
// writes the other, switches to it, then waits out the old one's readers.

#include "platform/kernel/Irql.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

namespace windows {

template <typename Record>
class PublishedCallbacks {
    static_assert(std::is_trivially_copyable_v<Record>);

public:
    // A call in progress with one snapshot; the guard's count holds until it ends.
    class Call {
    public:
        explicit Call(PublishedCallbacks& guard) : mGuard(guard)
        {
            for (;;) {
                const uint32_t slot = guard.mCurrent.load(std::memory_order_acquire);
                guard.mCalls[slot].fetch_add(1, std::memory_order_acq_rel);
                if (guard.mCurrent.load(std::memory_order_acquire) == slot) {
                    mSlot = slot;
                    mRecord = guard.mSlots[slot];
                    break;
                }
                guard.mCalls[slot].fetch_sub(1, std::memory_order_acq_rel);
            }
            mOuter = sInnermost;
            sInnermost = this;
        }
        ~Call()
        {
            sInnermost = mOuter;
            mGuard.mCalls[mSlot].fetch_sub(1, std::memory_order_acq_rel);
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        const Record& Get() const { return mRecord; }

    private:
        friend class PublishedCallbacks;
        PublishedCallbacks& mGuard;
        uint32_t mSlot = 0;
        Record mRecord{};
        Call* mOuter = nullptr;
    };

    PublishedCallbacks() = default;
    PublishedCallbacks(const PublishedCallbacks&) = delete;
    PublishedCallbacks& operator=(const PublishedCallbacks&) = delete;

    // Replaces the record. Below DISPATCH_LEVEL it returns once no call with
    // the record it replaced is running (other than the caller's own).
    void Publish(const Record& record)
    {
        while (mPublishing.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        const uint32_t old = mCurrent.load(std::memory_order_acquire);
        const uint32_t next = old ^ 1;
        // The spare slot's last readers took their snapshot before the
        // previous switch; wait them out before writing over it.
        WaitForCalls(next);
        mSlots[next] = record;
        mCurrent.store(next, std::memory_order_release);
        mPublishing.clear(std::memory_order_release);
        if (kernel::CurrentIrql() < kernel::Irql::Dispatch) {
            WaitForCalls(old);
        }
    }

    Record Snapshot() const { return mSlots[mCurrent.load(std::memory_order_acquire)]; }

private:
    uint32_t OwnCalls(uint32_t slot) const
    {
        uint32_t own = 0;
        for (const Call* call = sInnermost; call != nullptr; call = call->mOuter) {
            own += &call->mGuard == this && call->mSlot == slot ? 1 : 0;
        }
        return own;
    }
    void WaitForCalls(uint32_t slot) const
    {
        const uint32_t own = OwnCalls(slot);
        while (mCalls[slot].load(std::memory_order_acquire) > own) {
            std::this_thread::yield();
        }
    }

    Record mSlots[2] = {};
    std::atomic<uint32_t> mCurrent{0};
    std::atomic<uint32_t> mCalls[2] = {};
    std::atomic_flag mPublishing = ATOMIC_FLAG_INIT;
    static inline thread_local Call* sInnermost = nullptr;
};

} // namespace windows
