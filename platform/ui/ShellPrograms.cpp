/*
 * Decides what a shell request does. The request is recorded first, and a scripted answer wins.
 * Otherwise an absolute program path, or a bare name found in the system folder, is started as a
 * new process with the request's parameters as its arguments. Anything else just answers 42.
 */
#include "platform/ui/ShellPrograms.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/win32/MachineFiles.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace ui {

bool IsProgramPath(const Desktop&, const std::string& target)
{
    // Needs a drive letter, a colon, a backslash and at least one more character, so "C:\" alone
    // is no program path.
    return target.size() > 3 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':' &&
           target[2] == '\\';
}

namespace {
// A program named without a folder, as the shell finds it in the system folder.
std::string InSystemFolder(const Desktop& desktop, const std::string& target)
{
    // A name holding any folder separator or colon is not looked up.
    if (target.empty() || target.find_first_of("\\/:") != std::string::npos) {
        return {};
    }
    const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\" + target;
    return desktop.Files().Exists(path) ? path : std::string();
}
} // namespace

intptr_t CarryOutShellRequest(ProgramProcess& process, ShellRequest request)
{
    Desktop& desktop = process.GetDesktop();
    DesktopRecords& records = desktop.Records();
    // Copied before the request is moved into the record.
    const std::string file = request.file;
    const std::string parameters = request.parameters;
    records.shellRequests.push_back(std::move(request));
    if (!records.shellResults.empty()) {
        const intptr_t result = records.shellResults.front();
        records.shellResults.pop_front();
        return result;
    }
    if (IsProgramPath(desktop, file)) {
        return StartShellProgram(desktop, file, parameters);
    }
    if (const std::string found = InSystemFolder(desktop, file); !found.empty()) {
        return StartShellProgram(desktop, found, parameters);
    }
    return 42;
}

intptr_t StartShellProgram(Desktop& desktop, const std::string& path, const std::string& parameters)
{
    if (!desktop.Files().Exists(path)) {
        return 2;
    }
    std::vector<std::string> arguments;
    std::istringstream words(parameters);
    // Splits on whitespace with no quoting: "-x  my file" becomes "-x", "my" and "file".
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    // A zero from StartProgram is answered as 11, not a program.
    return desktop.StartProgram(path, std::move(arguments)) == 0 ? 11 : 42;
}

} // namespace ui
