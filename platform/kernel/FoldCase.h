#pragma once
// Names the kernel compares without regard to case (registry keys and
// values, hardware ids, interface links) compare in ASCII lower case.

#include <string>

namespace kernel {

inline char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

inline std::u16string FoldCase(const std::u16string& text)
{
    std::u16string folded = text;
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

} // namespace kernel
