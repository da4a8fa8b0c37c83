#pragma once
// Kernel strings (UTF-16) shown in logs and reports: ASCII as it is, any
// other character as '?'.

#include <string>

namespace kernel {

inline std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) {
        narrow.push_back(c < 0x80 ? char(c) : '?');
    }
    return narrow;
}

} // namespace kernel
