/*
 * Moves one request through Issuing, Pending and Ended under mLock, so exactly one Complete or
 * Cancel ends it. Its status goes either to EndIssue or to the completion.
 */
#include "platform/ieee1394/PendingRequest.h"

#include "platform/kernel/Irql.h"

namespace ieee1394 {

std::optional<kernel::NTSTATUS> PendingRequest::EndIssue()
{
    std::lock_guard guard(mLock);
    if (mState == State::Ended) {
        return mStatus;
    }
    // Runs under the lock before the state becomes Pending, so a Complete on another thread waits
    // for it to finish.
    if (mOnPending) {
        mOnPending();
    }
    mState = State::Pending;
    return std::nullopt;
}

bool PendingRequest::Complete(kernel::NTSTATUS status)
{
    Completion done;
    {
        std::lock_guard guard(mLock);
        if (mState == State::Ended) {
            return false;
        }
        const bool issuing = mState == State::Issuing;
        mState = State::Ended;
        mStatus = status;
        if (issuing) {
            return true; // the issuer takes the status from EndIssue
        }
        // Moved out so the completion runs with the lock released.
        done = std::move(mDone);
    }
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    done(status);
    return true;
}

bool PendingRequest::HasEnded() const
{
    std::lock_guard guard(mLock);
    return mState == State::Ended;
}

} // namespace ieee1394
