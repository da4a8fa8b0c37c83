#pragma once
// What a library asks of the shell: the request to open a file or run a
// program, carried out by the desktop for a process of one and recorded in
// the process (nothing starts) outside a desktop; and the system folder's path.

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

// The desktop's side for its program processes.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // ShellExecute's answer: above 32 on success.
    virtual intptr_t CarryOut(const ShellRequest& request) = 0;
};

// The desktop's answer; recorded with 42 (success) outside a desktop.
HINSTANCE ShellExecuteA(HWND parent, const char* operation, const char* file, const char* parameters, const char* directory,
                        int32_t show);
// "C:\Windows\System32"; its length, or the size needed when the buffer is too small.
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);

} // namespace win32
