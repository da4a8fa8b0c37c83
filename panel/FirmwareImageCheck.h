#pragma once
// The check of an image before a run: the file read once, into the image's
// checked copy. An image that cannot be read, is empty, does not fit its
// partition or is not the file that was published is refused.

#include "panel/FirmwareUpdateState.h"

#include <array>
#include <cstdint>

namespace panel {

// The reason an image is refused ("unreadable", "empty", "too large",
// "wrong size", "bad checksum"), or nullptr when it may be flashed; then
// `image.mChecked` holds the bytes that passed.
const char* FirmwareImageRefusal(FirmwareImage& image, uint32_t capacity);

// The SHA-256 of bytes, as the update state carries it.
std::array<uint8_t, 32> Sha256Of(const void* bytes, size_t length);

} // namespace panel
