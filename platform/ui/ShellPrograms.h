#pragma once
// The shell's program starts: a target that is a machine's absolute path
// (a drive letter, a colon, a backslash) runs the program file there as a
// new process; an absolute path with no file behind it fails.

#include <cstdint>
#include <string>

namespace ui {

class Desktop;

bool IsProgramPath(const Desktop& desktop, const std::string& target);
// ShellExecute's answer: above 32 when the process started, 2 (file not
// found) or 11 (not a program) otherwise.
intptr_t StartShellProgram(Desktop& desktop, const std::string& path, const std::string& parameters);

} // namespace ui
