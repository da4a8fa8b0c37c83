/*
 * Simulates asynchronous quadlet and block writes on the simulated bus for core tests. Each write
 * first consults the scripted issue rules and is either refused with the scripted result, or
 * counted and handed to the completion delivery. The delivered callback runs at dispatch level. It
 * reports a scripted bus status or performs the real bus write, lowers the in-flight count, then
 * calls the test hook and the caller's completion. One mutex guards the rules, the counters, the
 * per-purpose in-flight maps and the hook.
 */
#include "tests/core/support/AsyncWrites.h"

#include "busdriver/core/BusQuadlet.h"
#include "platform/kernel/Irql.h"
#include "protocol/UnitRegisters.h"

#include <algorithm>

namespace coretest {

namespace {

// Any value outside the three named statuses falls through to the address-error status.
uint32_t CompletionStatus(sim::BusStatus status)
{
    switch (status) {
    case sim::BusStatus::Complete: return kWriteStatusOk;
    case sim::BusStatus::NoNode: return kWriteStatusNoNode;
    case sim::BusStatus::AddressError: return kWriteStatusAddressError;
    }
    return kWriteStatusAddressError;
}

} // namespace

uint32_t AsyncWrites::WriteQuadlet(const void* purpose, uint16_t node, uint32_t offset, uint32_t* value,
                                   AsyncCompletion completion, void* context)
{
    // The caller's word is both the bytes the bus reads and the word swapped in place, so by the
    // time the write travels the bus reads it in bus order.
    return Issue(purpose, node, offset, reinterpret_cast<const uint8_t*>(value), sizeof *value, completion, context,
                 value);
}

uint32_t AsyncWrites::WriteBlock(const void* purpose, uint16_t node, uint32_t offset, const uint8_t* data,
                                 uint32_t length, AsyncCompletion completion, void* context)
{
    // Block data is not swapped, and only the pointer is kept, so `data` must stay valid until the
    // write travels.
    return Issue(purpose, node, offset, data, length, completion, context, nullptr);
}

uint32_t AsyncWrites::Issue(const void* purpose, uint16_t node, uint32_t offset, const uint8_t* bytes,
                            uint32_t length, AsyncCompletion completion, void* context, uint32_t* swapInPlace)
{
    // Set when a bus rule matched. The write then completes with that status and never reaches the
    // bus.
    std::optional<uint32_t> lostWith;
    {
        std::lock_guard guard(mLock);
        // An issue rule is used up even when it scripts kIssued, and the write then goes on as
        // normal.
        const std::optional<uint32_t> result = TakeRule(mIssueRules, offset);
        if (result && *result != kIssued) {
            // A refused write returns before the in-flight counts, the swap and the delivery, so
            // it touches nothing and never completes.
            ++mNotIssued;
            return *result;
        }
        // Bus rules are used up only by writes that were issued.
        lostWith = TakeRule(mBusRules, offset);
        ++mIssued;
        // operator[] starts an unseen purpose at zero. The maximum keeps its peak: two writes of
        // one purpose outstanding and then one completed still reads 2.
        uint32_t& inFlight = ++mInFlight[purpose];
        uint32_t& most = mMaxInFlight[purpose];
        most = std::max(most, inFlight);
    }
    // The swap is done before Deliver, since an inline delivery makes the bus read the word inside
    // that call.
    if (swapInPlace) {
        core::StoreBusQuadlet(reinterpret_cast<uint8_t*>(swapInPlace), *swapInPlace);
    }
    // The lambda captures the pointer, not the bytes, so the bus reads the caller's memory
    // whenever the delivery chooses to run it.
    mDelivery.Deliver([this, purpose, node, offset, bytes, length, completion, context, lostWith] {
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        const uint32_t status =
            lostWith ? *lostWith : CompletionStatus(mBus.Write(node, protocol::UnitAddress(offset), bytes, length));
        // The count is lowered before the hook and the completion run, so both already see this
        // write as no longer in flight.
        Completed(purpose);
        std::function<void(uint32_t)> hook;
        {
            std::lock_guard guard(mLock);
            // The hook is copied under the lock and called outside it, so a hook that calls back
            // into this object does not block on the non-recursive mutex.
            hook = mCompletionHook;
        }
        if (hook) {
            hook(offset);
        }
        // A write without a completion routine still travels and is still counted.
        if (completion != nullptr) {
            completion(context, status);
        }
    });
    return kIssued;
}

// Returns the value of the first rule, in the order added, whose offset matches or that has no
// offset. A counted rule loses one use per match and is erased at zero; kEveryWrite rules are
// never used up. For example, a rule with count 2 serves two writes and is gone after the second.
std::optional<uint32_t> AsyncWrites::TakeRule(std::vector<Rule>& rules, uint32_t offset)
{
    for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
        if (rule->mOffset && *rule->mOffset != offset) {
            continue;
        }
        const uint32_t value = rule->mValue;
        if (rule->mRemaining != kEveryWrite && --rule->mRemaining == 0) {
            // Returning right after the erase keeps the loop from using the invalidated iterator.
            rules.erase(rule);
        }
        return value;
    }
    return std::nullopt;
}

void AsyncWrites::Completed(const void* purpose)
{
    std::lock_guard guard(mLock);
    --mInFlight[purpose];
}

void AsyncWrites::InjectIssueResult(uint32_t result, uint32_t count, std::optional<uint32_t> offset)
{
    std::lock_guard guard(mLock);
    // A count of 0 adds no rule, because decrementing from 0 would wrap instead of reaching zero.
    if (count != 0) {
        mIssueRules.push_back({offset, result, count});
    }
}

void AsyncWrites::InjectBusStatus(uint32_t status, uint32_t count, std::optional<uint32_t> offset)
{
    std::lock_guard guard(mLock);
    if (count != 0) {
        mBusRules.push_back({offset, status, count});
    }
}

// Only the scripted rules go; the counters and the hook stay.
void AsyncWrites::ClearInjections()
{
    std::lock_guard guard(mLock);
    mIssueRules.clear();
    mBusRules.clear();
}

void AsyncWrites::SetCompletionHook(std::function<void(uint32_t offset)> hook)
{
    std::lock_guard guard(mLock);
    mCompletionHook = std::move(hook);
}

uint32_t AsyncWrites::IssuedCount() const
{
    std::lock_guard guard(mLock);
    return mIssued;
}

uint32_t AsyncWrites::NotIssuedCount() const
{
    std::lock_guard guard(mLock);
    return mNotIssued;
}

uint32_t AsyncWrites::InFlight(const void* purpose) const
{
    std::lock_guard guard(mLock);
    auto found = mInFlight.find(purpose);
    // find avoids inserting an entry for a purpose that was never issued.
    return found == mInFlight.end() ? 0 : found->second;
}

uint32_t AsyncWrites::InFlightTotal() const
{
    std::lock_guard guard(mLock);
    uint32_t total = 0;
    // Entries that dropped back to zero stay in the map but add nothing.
    for (const auto& [purpose, count] : mInFlight) {
        total += count;
    }
    return total;
}

uint32_t AsyncWrites::MaxInFlight(const void* purpose) const
{
    std::lock_guard guard(mLock);
    auto found = mMaxInFlight.find(purpose);
    return found == mMaxInFlight.end() ? 0 : found->second;
}

} // namespace coretest
