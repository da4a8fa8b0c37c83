#pragma once
// What a library asks of the shell outside a desktop program: the request to
// open a file or run a program is recorded in the process (nothing starts),
// and the system folder's path.

#include "platform/win32/Types.h"

#include <string>

namespace win32 {

using HINSTANCE = struct HINSTANCE__*;
inline constexpr int32_t SW_SHOWNORMAL = 1;

struct ShellRequest {
    HWND mParent;
    std::string mOperation;
    std::string mFile;
    std::string mParameters;
    std::string mDirectory; // empty for none
    int32_t mShow;
};

// Recorded; answers 42 (success).
HINSTANCE ShellExecuteA(HWND parent, const char* operation, const char* file, const char* parameters, const char* directory,
                        int32_t show);
// "C:\Windows\System32"; its length, or the size needed when the buffer is too small.
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);

} // namespace win32
