#include "busdriver/windows/InFlightCount.h"

#include <thread>

namespace windows {

namespace {
// The runs the calling thread is inside, innermost first.
thread_local InFlightCount::Scope* tInnermost = nullptr;
} // namespace

InFlightCount::Scope::Scope(InFlightCount& count) : mCount(count), mOuter(tInnermost)
{
    mCount.mRunning.fetch_add(1);
    tInnermost = this;
}

InFlightCount::Scope::~Scope()
{
    tInnermost = mOuter;
    mCount.mRunning.fetch_sub(1);
}

void InFlightCount::WaitForIdle() const
{
    uint32_t own = 0;
    for (const Scope* scope = tInnermost; scope != nullptr; scope = scope->mOuter) {
        own += &scope->mCount == this ? 1 : 0;
    }
    // The runs are short and never wait for the caller: a spin is enough.
    while (mRunning.load() > own) {
        std::this_thread::yield();
    }
}

} // namespace windows
