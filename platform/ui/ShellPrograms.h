#pragma once
// The shell's program starts: a target that is a machine's absolute path
// (a drive letter, a colon, a backslash) runs the program file there as a
// new process; an absolute path with no file behind it fails. A bare file
// name is looked for in the system folder.

#include <cstdint>
#include <string>

namespace ui {

class Desktop;
class ProgramProcess;
struct ShellRequest;

// A process's request, recorded: the next scripted answer, else the program
// started, else 42 (success).
intptr_t CarryOutShellRequest(ProgramProcess& process, ShellRequest request);

bool IsProgramPath(const Desktop& desktop, const std::string& target);
// ShellExecute's answer: above 32 when the process started, 2 (file not
// found) or 11 (not a program) otherwise.
intptr_t StartShellProgram(Desktop& desktop, const std::string& path, const std::string& parameters);

} // namespace ui
