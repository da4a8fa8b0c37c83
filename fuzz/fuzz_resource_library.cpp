// Arbitrary bytes as a resource module file: they load a module or are
// refused, and a module that loads writes a file that reads back the same.
#include "platform/ui/ResourceFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const std::optional<ui::ResourceModule> module = ui::ReadResourceModule(contents);
    if (!module) {
        return 0;
    }
    const std::string written = ui::WriteResourceModule(*module);
    const std::optional<ui::ResourceModule> again = ui::ReadResourceModule(written);
    if (written.empty() || !again || ui::WriteResourceModule(*again) != written) {
        std::abort();
    }
    return 0;
}
