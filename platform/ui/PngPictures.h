#pragma once
// Icon artwork to and from PNG bytes, through cairo.

#include "platform/ui/Resources.h"

#include <optional>
#include <string>

namespace ui {

// Icons are small: a picture larger than this on either side is refused.
inline constexpr int32_t kLargestIcon = 256;

// nullopt for bytes that are no PNG, or a picture of no size or too large.
std::optional<IconPicture> DecodePng(const std::string& bytes);
// Empty for a picture whose size and pixels disagree, or of no size or too large.
std::string EncodePng(const IconPicture& picture);

} // namespace ui
