/*
 * Renders a module's icon to PNG and writes it to a file, creating the folder first; it returns
 * false when the icon is absent or has no drawing, when encoding gives nothing, or when the write
 * fails.
 */
#include "rig/IconPictureFile.h"

#include "platform/ui/PngPictures.h"

#include <fstream>

namespace rig {

bool WriteIconPicture(const ui::ResourceModule& module, ui::UINT id, const std::filesystem::path& folder,
                      const std::string& name)
{
    auto found = module.iconImages.find(id);
    if (found == module.iconImages.end() || !found->second.draw) {
        return false;
    }
    const std::string png = ui::EncodePng(ui::RenderPicture(found->second));
    if (png.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream file(folder / (name + ".png"), std::ios::binary | std::ios::trunc);
    file << png;
    return bool(file);
}

} // namespace rig
