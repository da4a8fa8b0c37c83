#pragma once
// Asynchronous register and block writes of the core's test platform, carried
// out on the simulated bus as the Windows layer will carry them out:
//
// - an issued quadlet write swaps the caller's word to bus order in place, and
//   the bus reads the caller's memory when the write travels, so a caller that
//   reuses the word while its write is in flight is caught;
// - the write travels, and its completion runs, when the completion delivery
//   says (inline inside the call, on the virtual clock, queued for the test, on
//   a worker thread, or never), always at DISPATCH_LEVEL;
// - a write that is not issued (result 99 or 2) touches nothing and never
//   completes; one issued without a completion routine travels all the same.
//
// A test can script issue results and bus statuses for the next writes, for
// every write, or for the writes to one offset.

#include "sim/Bus.h"
#include "sim/CompletionDelivery.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace coretest {

// Same shape as the core's write completion: status 0 when the bus took it.
using AsyncCompletion = void (*)(void* context, uint32_t status);

// Issue results.
inline constexpr uint32_t kIssued = 0;
inline constexpr uint32_t kIssueFailed = 99;
inline constexpr uint32_t kIssueNoMemory = 2;

// Completion statuses the bus reports on its own.
inline constexpr uint32_t kWriteStatusOk = 0;
inline constexpr uint32_t kWriteStatusNoNode = 0xC000000E;       // no node answered
inline constexpr uint32_t kWriteStatusAddressError = 0xC0000185; // the node has nothing there

class AsyncWrites {
public:
    static constexpr uint32_t kEveryWrite = 0xFFFFFFFF;

    AsyncWrites(sim::Bus& bus, sim::CompletionDelivery& delivery) : mBus(bus), mDelivery(delivery) {}
    AsyncWrites(const AsyncWrites&) = delete;
    AsyncWrites& operator=(const AsyncWrites&) = delete;

    // `purpose` groups writes for the in-flight counts (the caller's request
    // handle, say); it is not dereferenced.
    uint32_t WriteQuadlet(const void* purpose, uint16_t node, uint32_t offset, uint32_t* value,
                          AsyncCompletion completion, void* context);
    uint32_t WriteBlock(const void* purpose, uint16_t node, uint32_t offset, const uint8_t* data, uint32_t length,
                        AsyncCompletion completion, void* context);

    // The next `count` writes (kEveryWrite: all) to `offset` (or to any offset)
    // get `result` at issue. Rules are tried in the order they were added.
    void InjectIssueResult(uint32_t result, uint32_t count = 1, std::optional<uint32_t> offset = std::nullopt);
    // The next `count` issued writes are lost on the bus and complete with
    // `status` (non-zero).
    void InjectBusStatus(uint32_t status, uint32_t count = 1, std::optional<uint32_t> offset = std::nullopt);
    void ClearInjections();
    // Runs inside every completion (at DISPATCH_LEVEL, after the write has
    // travelled), before the caller's completion routine.
    void SetCompletionHook(std::function<void(uint32_t offset)> hook);

    uint32_t IssuedCount() const;
    uint32_t NotIssuedCount() const;
    uint32_t InFlight(const void* purpose) const;
    uint32_t InFlightTotal() const;
    // The most writes of one purpose that were in flight at once.
    uint32_t MaxInFlight(const void* purpose) const;

private:
    struct Rule {
        std::optional<uint32_t> mOffset;
        uint32_t mValue;
        uint32_t mRemaining;
    };

    uint32_t Issue(const void* purpose, uint16_t node, uint32_t offset, const uint8_t* bytes, uint32_t length,
                   AsyncCompletion completion, void* context, uint32_t* swapInPlace);
    static std::optional<uint32_t> TakeRule(std::vector<Rule>& rules, uint32_t offset);
    void Completed(const void* purpose);

    sim::Bus& mBus;
    sim::CompletionDelivery& mDelivery;
    mutable std::mutex mLock;
    std::vector<Rule> mIssueRules;
    std::vector<Rule> mBusRules;
    std::function<void(uint32_t offset)> mCompletionHook;
    uint32_t mIssued = 0;
    uint32_t mNotIssued = 0;
    std::map<const void*, uint32_t> mInFlight;
    std::map<const void*, uint32_t> mMaxInFlight;
};

} // namespace coretest
