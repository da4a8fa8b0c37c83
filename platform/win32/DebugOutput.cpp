/*
 * Each write is split into lines under a lock. A complete line is kept in order and, when a
 * watcher is set, also queued for it. The watcher is called only after the lock is released. Text
 * without a '\n' stays partial until a later write ends it. Lines hands back a copy, while
 * TakeLines empties the store.
 */
#include "platform/win32/DebugOutput.h"

#include "platform/win32/Caller.h"
#include "platform/win32/UserProcess.h"

namespace win32 {

void DebugOutputSink::Write(std::string_view text)
{
    // Lines are collected here only when a watcher is set.
    std::vector<std::string> completed;
    std::function<void(const std::string&)> watcher;
    {
        std::lock_guard guard(mLock);
        for (char c : text) {
            if (c == '\n') {
                if (mWatcher) {
                    completed.push_back(mPartial);
                }
                mLines.push_back(std::move(mPartial));
                mPartial.clear();
            } else {
                mPartial.push_back(c);
            }
        }
        // The watcher is copied under the lock, so a concurrent Watch cannot swap it mid-delivery.
        watcher = mWatcher;
    }
    // The watcher runs outside the non-recursive mutex, so it may call Lines or Write without
    // deadlocking.
    for (const std::string& line : completed) {
        watcher(line);
    }
}

void DebugOutputSink::Watch(std::function<void(const std::string& line)> watcher)
{
    std::lock_guard guard(mLock);
    mWatcher = std::move(watcher);
}

std::vector<std::string> DebugOutputSink::Lines() const
{
    std::lock_guard guard(mLock);
    return mLines;
}

std::vector<std::string> DebugOutputSink::TakeLines()
{
    std::lock_guard guard(mLock);
    std::vector<std::string> lines;
    lines.swap(mLines);
    return lines;
}

void OutputDebugStringA(const char* text)
{
    UserProcess& process = CallerProcess("OutputDebugStringA");
    // A null text is ignored, but the caller must still be inside a process.
    if (text != nullptr) {
        process.DebugOutput().Write(text);
    }
}

void OutputDebugStringW(const WCHAR* text)
{
    UserProcess& process = CallerProcess("OutputDebugStringW");
    if (text != nullptr) {
        process.DebugOutput().Write(Utf8Of(text));
    }
}

std::string Utf8Of(std::u16string_view text)
{
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        // A high surrogate followed by a low one joins them. For example, D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // A lone surrogate of either half becomes U+FFFD, written as three bytes.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            utf8.push_back(char(code));
        } else if (code < 0x800) {
            utf8.push_back(char(0xC0 | code >> 6));
            utf8.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            utf8.push_back(char(0xE0 | code >> 12));
            utf8.push_back(char(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(char(0x80 | (code & 0x3F)));
        } else {
            utf8.push_back(char(0xF0 | code >> 18));
            utf8.push_back(char(0x80 | (code >> 12 & 0x3F)));
            utf8.push_back(char(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    return utf8;
}

} // namespace win32
