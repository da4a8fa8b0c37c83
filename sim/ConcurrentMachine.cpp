/*
 * Keeps the concurrency flag in a function-local static atomic, seeded once from VEXA_CONCURRENT
 * on first use; only the exact value "1" turns it on. SetConcurrentMachine overrides it
 * afterwards.
 */
#include "sim/ConcurrentMachine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

bool FromEnvironment()
{
    const char* value = std::getenv("VEXA_CONCURRENT");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::atomic<bool>& Concurrent()
{
    static std::atomic<bool> concurrent{FromEnvironment()};
    return concurrent;
}

} // namespace

bool ConcurrentMachine() { return Concurrent().load(std::memory_order_relaxed); }

void SetConcurrentMachine(bool concurrent) { Concurrent().store(concurrent, std::memory_order_relaxed); }

} // namespace sim
