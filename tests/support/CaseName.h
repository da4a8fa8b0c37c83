#pragma once
// A row of a parameterised table as a test name, so that a failing case
// names itself: "a main unit" becomes "AMainUnit" (each word capitalised,
// whatever is not a letter or a digit dropped).

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string CaseName(std::string_view text)
{
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? char(std::toupper(u)) : c;
        wordStart = false;
    }
    return name;
}

} // namespace testsupport
