/*
 * Installs a handler that appends each verifier message to mMessages, and puts back the previous
 * handler when it is destroyed. Saw is a substring search over those messages.
 */
#pragma once
// Collects driver-verifier failures instead of aborting, for the test's life.

#include "platform/kernel/Irql.h"

#include <string>
#include <vector>

namespace kerneltest {

class VerifierCapture {
public:
    VerifierCapture()
    {
        // The previous handler is kept so the destructor can restore it.
        mPrevious = kernel::SetVerifierHandler([this](const std::string& message) { mMessages.push_back(message); });
    }
    ~VerifierCapture() { kernel::SetVerifierHandler(mPrevious); }
    // Copying is disabled because the installed lambda captures this.
    VerifierCapture(const VerifierCapture&) = delete;
    VerifierCapture& operator=(const VerifierCapture&) = delete;

    bool Saw(const std::string& text) const
    {
        for (const auto& message : mMessages) {
            // Any message that contains the text counts as a match.
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> mMessages;

private:
    kernel::VerifierHandler mPrevious;
};

} // namespace kerneltest
