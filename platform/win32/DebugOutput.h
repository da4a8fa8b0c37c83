#pragma once
// Debug output: what a program writes for a debugger to show. Each process
// has a sink of its own that keeps the lines in the order written; tests read
// it and the rig prints it. Wide text arrives as UTF-8.

#include "platform/win32/Types.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

class DebugOutputSink {
public:
    void Write(std::string_view text);
    // Every complete line so far, without its '\n'.
    std::vector<std::string> Lines() const;
    // The complete lines, which then leave the sink.
    std::vector<std::string> TakeLines();
    // Called on the writer's thread with each line it completes, as an
    // attached debugger sees it before the writer goes on.
    void Watch(std::function<void(const std::string& line)> watcher);

private:
    mutable std::mutex mLock;
    std::function<void(const std::string&)> mWatcher;
    std::vector<std::string> mLines;
    std::string mPartial;
};

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const WCHAR* text);

inline void OutputDebugString(const char* text) { OutputDebugStringA(text); }
inline void OutputDebugString(const WCHAR* text) { OutputDebugStringW(text); }

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(std::u16string_view text);

} // namespace win32
