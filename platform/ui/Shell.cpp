/*
 * Carries out the shell calls a program makes on its desktop. ShellExecute goes to the shared
 * shell-request handling, and WinExec is recorded and answered from scripted results. The system
 * folder and beeps come from the desktop's records.
 */
#include "platform/ui/Shell.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/ShellPrograms.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MachineFiles.h"

#include <cstring>

namespace ui {

namespace {
const char* Text(const char* text)
{
    // Null strings become empty, so each recorded request holds text.
    return text == nullptr ? "" : text;
}
} // namespace

HINSTANCE ShellExecute(HWND, const char* operation, const char* file, const char* parameters, const char* directory,
                       int32_t show)
{
    ProgramProcess& process = CallerProcess("ShellExecute");
    return reinterpret_cast<HINSTANCE>(CarryOutShellRequest(
        process, ShellRequest{Text(operation), Text(file), Text(parameters), Text(directory), show, process.Id()}));
}

UINT WinExec(const char* commandLine, UINT show)
{
    ProgramProcess& process = CallerProcess("WinExec");
    DesktopRecords& records = process.GetDesktop().Records();
    records.programRuns.push_back(ProgramRun{Text(commandLine), show, process.Id()});
    // Without a scripted result WinExec answers 33; scripted results are used once each, oldest
    // first.
    UINT result = 33;
    if (!records.programRunResults.empty()) {
        result = records.programRunResults.front();
        records.programRunResults.pop_front();
    }
    return result;
}

UINT GetSystemDirectory(char* buffer, UINT size)
{
    if (ProgramProcess* process = CurrentProcess(); process != nullptr && process->GetDesktop().Records().systemFolderFails) {
        win32::SetLastError(win32::ERROR_ACCESS_DENIED);
        return 0;
    }
    const char* folder = win32::MachineFiles::kSystemFolder;
    const UINT length = UINT(std::strlen(folder));
    // The size counts the terminator. For a 10-character folder, size 10 answers 11 and writes
    // nothing, while size 11 gets the path and answers 10.
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    std::memcpy(buffer, folder, length + 1);
    return length;
}

BOOL MessageBeep(UINT type)
{
    CallerDesktop("MessageBeep").Records().beeps.push_back(type);
    return TRUE;
}

} // namespace ui
