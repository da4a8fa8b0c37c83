// Arbitrary bytes as a resource library file: they name a module or are refused.
#include "platform/ui/ResourceLibraries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const std::string name = ui::ResourceLibraryModuleName(contents);
    // A name that was taken makes the same file again.
    if (!name.empty() && ui::ResourceLibraryContents(name) != contents) {
        std::abort();
    }
    return 0;
}
