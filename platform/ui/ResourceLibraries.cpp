/*
 * Reads a resource module file from the caller's desktop files and hands it to the calling
 * process, answering the module's address as its handle.
 */
#include "platform/ui/ResourceLibraries.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/ResourceFiles.h"
#include "platform/win32/LastError.h"

#include <cctype>

namespace ui {

namespace {

bool Absolute(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

} // namespace

HINSTANCE LoadResourceLibrary(const std::string& machinePath)
{
    ProgramProcess& process = CallerProcess("LoadLibraryEx");
    std::string contents;
    if (!Absolute(machinePath) || !process.GetDesktop().Files().Read(machinePath, contents)) {
        win32::SetLastError(2); // ERROR_FILE_NOT_FOUND
        return nullptr;
    }
    std::optional<ResourceModule> module = ReadResourceModule(contents);
    if (!module) {
        win32::SetLastError(193); // ERROR_BAD_EXE_FORMAT
        return nullptr;
    }
    // The process keeps this shared pointer, so the handle, which is the module's own address,
    // stays valid while the process holds it.
    auto library = std::make_shared<const ResourceModule>(std::move(*module));
    process.AddResourceLibrary(library);
    return library->Handle();
}

} // namespace ui
