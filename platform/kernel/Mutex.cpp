#include "platform/kernel/Mutex.h"

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

namespace kernel {

namespace {
thread_local uint32_t tMutexesHeld = 0;
}

uint32_t MutexesHeldByCaller()
{
    return tMutexesHeld;
}

Mutex::Mutex(Kernel& kernel, uint32_t level) : DispatcherObject(kernel), mLevel(level) {}

bool Mutex::OwnedByCaller() const
{
    std::lock_guard guard(mKernel.GetDispatcher().Lock());
    return mDepth > 0 && mOwner == std::this_thread::get_id();
}

bool Mutex::Ready() const
{
    return mDepth == 0 || mOwner == std::this_thread::get_id();
}

void Mutex::Take()
{
    if (mDepth == 0) {
        mOwner = std::this_thread::get_id();
        ++tMutexesHeld;
    }
    ++mDepth;
}

int32_t KeReleaseMutex(Mutex* mutex, bool /*wait*/)
{
    Dispatcher& dispatcher = mutex->mKernel.GetDispatcher();
    {
        std::lock_guard guard(dispatcher.Lock());
        if (mutex->mDepth == 0 || mutex->mOwner != std::this_thread::get_id()) {
            VerifierFailure("KeReleaseMutex of a mutex the caller does not own");
            return 0;
        }
        if (--mutex->mDepth == 0) {
            mutex->mOwner = std::thread::id();
            --tMutexesHeld;
        }
    }
    dispatcher.Signal();
    return 0;
}

int32_t KeReadStateMutex(Mutex* mutex)
{
    std::lock_guard guard(mutex->mKernel.GetDispatcher().Lock());
    return mutex->mDepth == 0 ? 1 : 0;
}

} // namespace kernel
