#pragma once
// A unit's debug-text ring, read by user mode through CmdReadLog. Writers run
// in every context (commands, completions, work items), several at once.

#include "busdriver/core/LogSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace core {

class LogRing : public LogSink {
public:
    static constexpr uint32_t kSize = 4096;
    // One byte stays free so that equal positions mean empty.
    static constexpr uint32_t kCapacity = kSize - 1;

    LogRing() = default;
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    // Text up to its NUL.
    void LogText(const char* text) override;
    // Text up to its first NUL or `limit` bytes, whichever comes first.
    void LogText(const char* text, size_t limit);
    // "0x" and 8 upper-case hexadecimal digits.
    void LogValue(uint32_t value);
    void LogLabelValue(const char* label, uint32_t value);
    // Sign ("-" or " ") and 7 digits, or "*******\n" when the magnitude has more.
    void LogDecimal(int32_t value);
    void LogLabelDecimal(const char* label, int32_t value);

    // Moves up to `length` unread bytes into `out`; returns how many.
    uint32_t Read(uint8_t* out, uint32_t length);
    uint32_t Unread() const;

private:
    // Label and suffix go in under one hold of the lock, so a line is never
    // split by another writer.
    void Append(const char* label, size_t labelLength, const char* suffix, size_t suffixLength);
    void AppendLocked(const char* bytes, size_t length);
    void Lock() const;
    void Unlock() const;

    uint8_t mBytes[kSize] = {};
    uint32_t mWritePosition = 0;
    uint32_t mReadPosition = 0;
    mutable std::atomic<bool> mLocked{false};
};

} // namespace core
