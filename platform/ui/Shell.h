#pragma once
// The shell and system services of the desktop: ShellExecute and WinExec
// (recorded, answering what a test scripted), the system folder, beeps.

#include "platform/ui/Types.h"

namespace ui {

// Recorded; answers the next scripted result, else 42 (success).
HINSTANCE ShellExecute(HWND hwnd, const char* operation, const char* file, const char* parameters,
                       const char* directory, int32_t show);
// Recorded; answers the next scripted result, else 33.
UINT WinExec(const char* commandLine, UINT show);
// The machine's system folder ("C:\Windows\System32"); the length, or the
// size needed when the buffer is too small.
UINT GetSystemDirectory(char* buffer, UINT size);
BOOL MessageBeep(UINT type);

} // namespace ui
