/*
 * Tracks which process the calling thread is in through a thread_local pointer. UserThread saves
 * the previous value and restores it when destroyed, so entries into processes nest in stack
 * order. Exit ends the transport first, then joins the free threads and drops the modules.
 */
#include "platform/win32/UserProcess.h"

#include "sim/ConcurrentMachine.h"

namespace win32 {

namespace {
thread_local UserProcess* tCurrent = nullptr;
}

UserProcess::UserProcess(std::unique_ptr<Transport> transport) : mTransport(std::move(transport)) {}

UserProcess::~UserProcess()
{
    Exit();
}

bool UserProcess::TakeThreadRefusal()
{
    uint32_t left = mRefusedThreads.load();
    // A failed weak exchange reloads left, so concurrent callers each claim a different refusal
    // and the count never drops below zero.
    while (left > 0 && !mRefusedThreads.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

LockStep* UserProcess::ThreadLockStep() const
{
    return sim::ConcurrentMachine() && !mKeepsLockStep ? nullptr : mLockStep;
}

void UserProcess::RecordShellRequest(ShellRequest request)
{
    std::lock_guard guard(mShellLock);
    mShellRequests.push_back(std::move(request));
}

std::vector<ShellRequest> UserProcess::ShellRequests() const
{
    std::lock_guard guard(mShellLock);
    return mShellRequests;
}

void UserProcess::Exit()
{
    mTransport->Exit();
    mThreads.JoinFree();
    mModules.Drop();
}

UserThread::UserThread(UserProcess& process) : mPrevious(tCurrent)
{
    tCurrent = &process;
}

UserThread::~UserThread()
{
    tCurrent = mPrevious;
}

UserProcess* CurrentUserProcess()
{
    return tCurrent;
}

} // namespace win32
