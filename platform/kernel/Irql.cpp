/*
 * Keeps the interrupt request level in a thread-local variable, so every thread starts at Passive
 * and a level set on one thread never affects another. RaiseIrql and LowerIrql check the direction
 * before storing the new level, while IrqlScope sets any level unchecked and puts the old one back
 * on destruction. Verifier failures go to one process-wide handler guarded by a mutex, or are
 * printed before an abort when no handler is installed.
 */
#include "platform/kernel/Irql.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kernel {

namespace {

thread_local Irql tCurrentIrql = Irql::Passive;

std::mutex gHandlerLock;
VerifierHandler gHandler;

const char* IrqlName(Irql level)
{
    switch (level) {
    case Irql::Passive: return "PASSIVE_LEVEL";
    case Irql::Apc: return "APC_LEVEL";
    case Irql::Dispatch: return "DISPATCH_LEVEL";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

} // namespace

Irql CurrentIrql()
{
    return tCurrentIrql;
}

Irql RaiseIrql(Irql level)
{
    const Irql previous = tCurrentIrql;
    // Compares the enumerators' values: going from Dispatch (2) to Apc (1) fails, while raising to
    // the same level passes. When an installed handler returns, the lower level is still stored.
    if (level < previous) {
        VerifierFailure(std::string("IRQL raised from ") + IrqlName(previous) + " to the lower " + IrqlName(level));
    }
    tCurrentIrql = level;
    return previous;
}

void LowerIrql(Irql level)
{
    if (level > tCurrentIrql) {
        VerifierFailure(std::string("IRQL lowered from ") + IrqlName(tCurrentIrql) + " to the higher " + IrqlName(level));
    }
    tCurrentIrql = level;
}

// No direction check here, so a scope may lower the level as well as raise it.
IrqlScope::IrqlScope(Irql level) : mPrevious(tCurrentIrql)
{
    tCurrentIrql = level;
}

IrqlScope::~IrqlScope()
{
    tCurrentIrql = mPrevious;
}

void AssertBelowDispatch(const char* operation)
{
    // Apc passes; only Dispatch fails.
    if (tCurrentIrql >= Irql::Dispatch) {
        VerifierFailure(std::string(operation) + " called at " + IrqlName(tCurrentIrql));
    }
}

void VerifierFailure(const std::string& message)
{
    // The handler is copied under the lock and called after releasing it, so a handler that
    // replaces itself or fails again does not deadlock on the non-recursive mutex.
    VerifierHandler handler;
    {
        std::lock_guard guard(gHandlerLock);
        handler = gHandler;
    }
    if (handler) {
        handler(message);
        return;
    }
    std::fprintf(stderr, "driver verifier: %s\n", message.c_str());
    std::abort();
}

VerifierHandler SetVerifierHandler(VerifierHandler handler)
{
    std::lock_guard guard(gHandlerLock);
    // An empty handler restores the default because VerifierFailure tests the copy for emptiness.
    VerifierHandler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

} // namespace kernel
