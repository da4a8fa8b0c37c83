/*
 * Formats text, hexadecimal and decimal values into lines and copies them into a fixed ring that
 * one reader drains with Read. Every writer goes through Append, which holds the spin lock across
 * the label and the formatted suffix. The two positions index mBytes, and their difference modulo
 * kSize is the unread count. A writer that would pass the reader overwrites the oldest unread
 * bytes and moves the read position past them.
 */
#include "busdriver/core/LogRing.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// memchr scans at most `limit` bytes, so a text with no NUL in that range counts as exactly
// `limit` bytes.
size_t BoundedLength(const char* text, size_t limit)
{
    const void* nul = std::memchr(text, 0, limit);
    return nul ? size_t(static_cast<const char*>(nul) - text) : limit;
}

// Returns the length written: 10 bytes.
size_t FormatValue(char* out, uint32_t value)
{
    out[0] = '0';
    out[1] = 'x';
    for (int digit = 0; digit < 8; ++digit) {
        // Digit 0 takes bits 28-31, so the most significant nibble comes first: 0x1A gives
        // "0x0000001A".
        out[2 + digit] = kHexDigits[(value >> (28 - 4 * digit)) & 0xF];
    }
    return 10;
}

// Returns the length written: 8 or 9 bytes.
size_t FormatDecimal(char* out, int32_t value)
{
    // The magnitude in unsigned arithmetic: INT32_MIN has no positive twin.
    const uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    out[0] = value < 0 ? '-' : ' ';
    if (magnitude > 9999999) {
        std::memcpy(out + 1, "*******\n", 8);
        return 9;
    }
    uint32_t rest = magnitude;
    // Fills out[7] down to out[1], with leading zeros: -42 gives "-0000042" and 42 gives "
    // 0000042".
    for (int digit = 7; digit >= 1; --digit) {
        out[digit] = char('0' + rest % 10);
        rest /= 10;
    }
    return 8;
}

} // namespace

void LogRing::LogText(const char* text)
{
    if (text) {
        Append(text, std::strlen(text), nullptr, 0);
    }
}

void LogRing::LogText(const char* text, size_t limit)
{
    if (text) {
        Append(text, BoundedLength(text, limit), nullptr, 0);
    }
}

void LogRing::LogValue(uint32_t value)
{
    char line[10];
    Append(nullptr, 0, line, FormatValue(line, value));
}

void LogRing::LogLabelValue(const char* label, uint32_t value)
{
    char line[11];
    const size_t length = FormatValue(line, value);
    line[length] = '\n';
    Append(label, label ? std::strlen(label) : 0, line, length + 1);
}

void LogRing::LogDecimal(int32_t value)
{
    char line[9];
    Append(nullptr, 0, line, FormatDecimal(line, value));
}

void LogRing::LogLabelDecimal(const char* label, int32_t value)
{
    char line[10];
    const size_t length = FormatDecimal(line, value);
    line[length] = '\n';
    Append(label, label ? std::strlen(label) : 0, line, length + 1);
}

uint32_t LogRing::Read(uint8_t* out, uint32_t length)
{
    if (!out) {
        return 0;
    }
    Lock();
    // Unsigned subtraction wraps modulo 2^32, a multiple of kSize, so the modulo still gives the
    // unread count: write 10 and read 4000 give 106.
    const uint32_t count = std::min(length, (mWritePosition - mReadPosition) % kSize);
    const uint32_t first = std::min(count, kSize - mReadPosition);
    std::memcpy(out, mBytes + mReadPosition, first);
    std::memcpy(out + first, mBytes, count - first);
    mReadPosition = (mReadPosition + count) % kSize;
    Unlock();
    return count;
}

uint32_t LogRing::Unread() const
{
    Lock();
    const uint32_t count = (mWritePosition - mReadPosition) % kSize;
    Unlock();
    return count;
}

void LogRing::Append(const char* label, size_t labelLength, const char* suffix, size_t suffixLength)
{
    Lock();
    AppendLocked(label, labelLength);
    AppendLocked(suffix, suffixLength);
    Unlock();
}

void LogRing::AppendLocked(const char* bytes, size_t length)
{
    if (length == 0) {
        return;
    }
    const size_t unread = (mWritePosition - mReadPosition) % kSize;
    const uint32_t end = uint32_t((mWritePosition + length) % kSize);
    // Of a text longer than the ring only its last kSize bytes would survive.
    size_t kept = length;
    if (kept > kSize) {
        bytes += kept - kSize;
        kept = kSize;
    }
    // start is where the kept bytes must begin so that they end at `end`; a run that passes the
    // end of mBytes is split, and its rest goes in at index 0.
    const uint32_t start = uint32_t((end + kSize - kept) % kSize);
    const size_t first = std::min(kept, size_t(kSize - start));
    std::memcpy(mBytes + start, bytes, first);
    std::memcpy(mBytes, bytes + first, kept - first);
    mWritePosition = end;
    // A writer that laps the reader overwrites the oldest unread text; the
    // reader then starts at the oldest byte still held, not inside new text.
    if (unread + length > kCapacity) {
        mReadPosition = (end + 1) % kSize;
    }
}

void LogRing::Lock() const
{
    for (;;) {
        // exchange returns the previous value, so only the caller that turned false into true
        // holds the lock; the others spin on plain loads and retry the exchange only once the lock
        // looks free.
        if (!mLocked.exchange(true, std::memory_order_acquire)) {
            return;
        }
        while (mLocked.load(std::memory_order_relaxed)) {
        }
    }
}

void LogRing::Unlock() const
{
    mLocked.store(false, std::memory_order_release);
}

} // namespace core
