#pragma once
// Icon artwork to and from PNG bytes and a module's pictures, through cairo.

#include "platform/ui/Resources.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

// A picture as pixels: premultiplied ARGB, one 32-bit pixel each, row by row.
struct IconPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Icons are small: a picture larger than this on either side is refused.
inline constexpr int32_t kLargestIcon = 256;

// nullopt for bytes that are no PNG, or a picture of no size or too large.
std::optional<IconPicture> DecodePng(const std::string& bytes);
// A module's picture drawn into pixels; the pixels as a module's picture.
IconPicture RenderPicture(const BitmapResource& resource);
BitmapResource PictureResource(IconPicture picture);
// Empty for a picture whose size and pixels disagree, or of no size or too large.
std::string EncodePng(const IconPicture& picture);

} // namespace ui
