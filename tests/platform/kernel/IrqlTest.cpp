/*
 * Tests that the interrupt level is tracked per thread, is restored when a scope ends, and that
 * misuse of it goes to the verifier handler. The local capture class swaps in a handler that
 * records messages for the test's life, so a failure is recorded and does not abort.
 */
#include "platform/kernel/Irql.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Collects verifier failures instead of aborting.
class VerifierCapture {
public:
    VerifierCapture()
    {
        // Keeps the handler that was installed before, so the destructor can put it back.
        mPrevious = kernel::SetVerifierHandler([this](const std::string& message) { mMessages.push_back(message); });
    }
    // Restoring here matters because the lambda captures this, and it must not outlive the object.
    ~VerifierCapture() { kernel::SetVerifierHandler(mPrevious); }
    std::vector<std::string> mMessages;

private:
    kernel::VerifierHandler mPrevious;
};

} // namespace

TEST(Irql, BlockingBelowDispatchIsSilent)
{
    VerifierCapture capture;
    kernel::AssertBelowDispatch("KeWaitForSingleObject");
    EXPECT_TRUE(capture.mMessages.empty());
}

TEST(Irql, BlockingAtDispatchIsReported)
{
    VerifierCapture capture;
    {
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        kernel::AssertBelowDispatch("KeWaitForSingleObject");
    }
    ASSERT_EQ(capture.mMessages.size(), 1u);
    EXPECT_NE(capture.mMessages[0].find("KeWaitForSingleObject called at DISPATCH_LEVEL"), std::string::npos);
    // Leaving the IrqlScope block puts the level back to passive.
    EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Passive);
}

TEST(Irql, LevelIsPerThread)
{
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    kernel::Irql other = kernel::Irql::Dispatch;
    // A new thread starts at passive even while this thread is at dispatch, so the level is kept
    // per thread.
    std::thread([&] { other = kernel::CurrentIrql(); }).join();
    EXPECT_EQ(other, kernel::Irql::Passive);
}

TEST(Irql, RaisingToALowerLevelIsReported)
{
    VerifierCapture capture;
    const kernel::Irql old = kernel::RaiseIrql(kernel::Irql::Dispatch);
    // Raising to a level below the current one gives exactly one verifier message.
    kernel::RaiseIrql(kernel::Irql::Passive);
    EXPECT_EQ(capture.mMessages.size(), 1u);
    // Lowers to the saved level, so later tests on this thread start at passive.
    kernel::LowerIrql(old);
}
