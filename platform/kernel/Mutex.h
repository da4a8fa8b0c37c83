#pragma once
// Kernel mutexes: acquired by waiting on them (below DISPATCH_LEVEL), owned by
// one thread, recursive for their owner, released as often as acquired.

#include "platform/kernel/Wait.h"

#include <cstdint>
#include <thread>

namespace kernel {

class Mutex : public DispatcherObject {
public:
    Mutex(Kernel& kernel, uint32_t level);
    ~Mutex() override;

    bool OwnedByCaller() const;
    uint32_t Level() const { return mLevel; }

private:
    friend int32_t KeReleaseMutex(Mutex* mutex, bool wait);
    friend int32_t KeReadStateMutex(Mutex* mutex);

    bool Ready() const override;
    void Take() override;
    void WaitStarting(bool timed) override;
    void WaitEnded(bool timed, bool taken) override;

    const uint32_t mLevel;
    std::thread::id mOwner;
    uint32_t mDepth = 0;
};

// Releasing a mutex the caller does not own is a verifier failure.
int32_t KeReleaseMutex(Mutex* mutex, bool wait);
// 1 when free, 0 when owned.
int32_t KeReadStateMutex(Mutex* mutex);

// Kernel mutexes the calling thread holds (work items wait while it holds any).
uint32_t MutexesHeldByCaller();

} // namespace kernel
