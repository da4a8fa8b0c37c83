#pragma once
// Interrupt request level of the calling thread, and the verifier that fails
// loudly when code does at DISPATCH_LEVEL what only passive code may do.

#include <cstdint>
#include <functional>
#include <string>

namespace kernel {

enum class Irql : uint8_t {
    Passive = 0,
    Apc = 1,
    Dispatch = 2,
};

Irql CurrentIrql();
// Raising to a level below the current one is a verifier failure.
Irql RaiseIrql(Irql level);
// Lowering to a level above the current one is a verifier failure.
void LowerIrql(Irql level);

// Runs a scope at `level` (raised or lowered), restoring the old level after.
class IrqlScope {
public:
    explicit IrqlScope(Irql level);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    Irql mPrevious;
};

// A blocking or pageable operation (a wait, a mutex, a synchronous request, a
// paged allocation, a registry access) calls this first.
void AssertBelowDispatch(const char* operation);

// A driver-verifier violation. The default handler prints the message and
// aborts; a test may install its own (to count, or to turn it into a failure).
using VerifierHandler = std::function<void(const std::string& message)>;
void VerifierFailure(const std::string& message);
// Returns the handler it replaced; an empty handler restores the default.
VerifierHandler SetVerifierHandler(VerifierHandler handler);

} // namespace kernel
