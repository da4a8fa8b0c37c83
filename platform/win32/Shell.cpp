/*
 * Builds a ShellRequest from the caller's arguments, then either hands it to the process's desktop
 * or records it on the process. It also copies the system folder's path into a caller's buffer
 * using the platform's size-or-length convention.
 */
#include "platform/win32/Shell.h"

#include "platform/win32/Caller.h"
#include "platform/win32/MachineFiles.h"
#include "platform/win32/UserProcess.h"

#include <cstring>
#include <utility>

namespace win32 {

namespace {
std::string Text(const char* text)
{
    // A null argument becomes an empty string, so a missing directory and an empty one give the
    // same request.
    return text == nullptr ? std::string() : std::string(text);
}
} // namespace

HINSTANCE ShellExecuteA(HWND parent, const char* operation, const char* file, const char* parameters, const char* directory,
                        int32_t show)
{
    UserProcess& process = CallerProcess("ShellExecute");
    ShellRequest request{parent, Text(operation), Text(file), Text(parameters), Text(directory), show};
    if (DesktopShell* desktop = process.GetDesktopShell()) {
        return reinterpret_cast<HINSTANCE>(desktop->CarryOut(request));
    }
    process.RecordShellRequest(std::move(request));
    return reinterpret_cast<HINSTANCE>(intptr_t(42));
}

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size)
{
    const char* folder = MachineFiles::kSystemFolder;
    const uint32_t length = uint32_t(std::strlen(folder));
    // For a 19-character folder, a size of 19 returns 20, the size including the terminator. A
    // size of 20 copies all 20 bytes and returns 19.
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    std::memcpy(buffer, folder, length + 1);
    return length;
}

} // namespace win32
