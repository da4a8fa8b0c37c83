#include "platform/ui/ShellPrograms.h"

#include "platform/ui/Desktop.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace ui {

bool IsProgramPath(const Desktop&, const std::string& target)
{
    return target.size() > 3 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':' &&
           target[2] == '\\';
}

intptr_t StartShellProgram(Desktop& desktop, const std::string& path, const std::string& parameters)
{
    if (!desktop.Files().Exists(path)) {
        return 2;
    }
    std::vector<std::string> arguments;
    std::istringstream words(parameters);
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    return desktop.StartProgram(path, std::move(arguments)) == 0 ? 11 : 42;
}

} // namespace ui
