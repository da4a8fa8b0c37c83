#pragma once
// The end of one request. A request that ends while it is being issued gives
// its status back to the issuer (EndIssue); one that ends later runs the
// completion, once, at DISPATCH_LEVEL. Cancelling a request that has not
// ended ends it with STATUS_CANCELLED; whatever comes for it afterwards
// (a late response) is dropped.

#include "platform/kernel/Status.h"

#include <functional>
#include <mutex>
#include <optional>

namespace ieee1394 {

class PendingRequest {
public:
    using Completion = std::function<void(kernel::NTSTATUS status)>;

    // `onPending` runs when the request turns out not to end within its
    // issue, before any completion can run (the issuer marks its I/O
    // request pending there).
    explicit PendingRequest(Completion done, std::function<void()> onPending = {})
        : mDone(std::move(done)), mOnPending(std::move(onPending))
    {
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // The issuer is done issuing: the status if the request has already
    // ended, else nothing, and from now on its end runs the completion.
    std::optional<kernel::NTSTATUS> EndIssue();

    // True when this call ended the request.
    bool Complete(kernel::NTSTATUS status);
    bool Cancel() { return Complete(kernel::STATUS_CANCELLED); }
    bool HasEnded() const;

private:
    enum class State { Issuing, Pending, Ended };

    mutable std::mutex mLock;
    State mState = State::Issuing;
    kernel::NTSTATUS mStatus = kernel::STATUS_PENDING;
    Completion mDone;
    std::function<void()> mOnPending;
};

} // namespace ieee1394
