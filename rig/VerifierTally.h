#pragma once
// The kernel's verifier failures counted for a scenario instead of ending
// the program at the first, so that a storm reports all it found; the first
// few are printed as they come.

#include "platform/kernel/Irql.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace rig {

class VerifierTally {
public:
    static constexpr uint64_t kPrinted = 5;

    explicit VerifierTally(std::FILE* out) : mOut(out)
    {
        mPrevious = kernel::SetVerifierHandler([this](const std::string& message) {
            if (++mCount <= kPrinted) {
                std::fprintf(mOut, "  driver verifier: %s\n", message.c_str());
            }
        });
    }
    ~VerifierTally() { kernel::SetVerifierHandler(mPrevious); }
    VerifierTally(const VerifierTally&) = delete;
    VerifierTally& operator=(const VerifierTally&) = delete;

    uint64_t Count() const { return mCount; }

private:
    std::FILE* mOut;
    kernel::VerifierHandler mPrevious;
    uint64_t mCount = 0;
};

} // namespace rig
