#pragma once
// Device paths name the same interface in any letter case (enumeration and
// notifications need not spell them alike).

#include <string_view>

namespace client {

constexpr char FoldedCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool SameDevicePath(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldedCase(a[i]) != FoldedCase(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace client
