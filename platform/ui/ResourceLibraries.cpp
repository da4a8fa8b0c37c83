#include "platform/ui/ResourceLibraries.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "platform/win32/LastError.h"

namespace ui {

namespace {

constexpr const char* kMark = "resource-module ";

} // namespace

std::string ResourceLibraryContents(const std::string& moduleName)
{
    return kMark + moduleName + "\n";
}

std::string ResourceLibraryModuleName(const std::string& contents)
{
    const std::string mark = kMark;
    const size_t end = contents.find('\n');
    if (contents.size() <= mark.size() || contents.compare(0, mark.size(), mark) != 0 || end == std::string::npos ||
        end + 1 != contents.size() || end <= mark.size()) {
        return std::string();
    }
    const std::string name = contents.substr(mark.size(), end - mark.size());
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::string();
        }
    }
    return name;
}

HINSTANCE LoadResourceLibrary(const std::string& machinePath)
{
    std::string contents;
    if (!CallerDesktop("LoadLibraryEx").Files().Read(machinePath, contents)) {
        win32::SetLastError(2); // ERROR_FILE_NOT_FOUND
        return nullptr;
    }
    const std::string name = ResourceLibraryModuleName(contents);
    if (name.empty()) {
        win32::SetLastError(193); // ERROR_BAD_EXE_FORMAT
        return nullptr;
    }
    for (const ResourceModule* module : AllResourceModules()) {
        if (module->name == name) {
            return module->Handle();
        }
    }
    win32::SetLastError(193);
    return nullptr;
}

} // namespace ui
