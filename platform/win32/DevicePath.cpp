/*
 * Converts kernel link names to user device paths and back, and widens narrow text byte by byte.
 */
#include "platform/win32/DevicePath.h"

namespace win32 {

namespace {
const std::u16string kKernelPrefix = u"\\??\\";
const std::u16string kUserPrefix = u"\\\\?\\";
const std::u16string kDevicePrefix = u"\\\\.\\";
} // namespace

std::u16string UserPathOf(const std::u16string& link)
{
    if (link.compare(0, kKernelPrefix.size(), kKernelPrefix) == 0) {
        return kUserPrefix + link.substr(kKernelPrefix.size());
    }
    return link;
}

std::optional<std::u16string> LinkOf(const std::u16string& userPath)
{
    for (const std::u16string* prefix : {&kUserPrefix, &kDevicePrefix}) {
        if (userPath.size() > prefix->size() && userPath.compare(0, prefix->size(), *prefix) == 0) {
            return kKernelPrefix + userPath.substr(prefix->size());
        }
    }
    return std::nullopt;
}

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        // The uint8_t cast stops sign extension, so byte 0xE9 becomes U+00E9 rather than 0xFFE9.
        wide.push_back(char16_t(uint8_t(c)));
    }
    return wide;
}


} // namespace win32
