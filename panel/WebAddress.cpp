#include "panel/WebAddress.h"

#include <cctype>

namespace panel {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// No space, no control character, nothing above 0x7E, none of the
// characters a URL leaves out and a command line or the shell may read.
bool AllowedCharacter(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x21 || code > 0x7E) {
        return false;
    }
    return std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

} // namespace

bool IsWebAddress(std::string_view target)
{
    size_t schemeLength = 0;
    if (StartsWithNoCase(target, "http://")) {
        schemeLength = 7;
    } else if (StartsWithNoCase(target, "https://")) {
        schemeLength = 8;
    } else {
        return false;
    }
    for (char c : target) {
        if (!AllowedCharacter(c)) {
            return false;
        }
    }
    // The authority runs to the path, query or fragment; the host is what
    // is left without user information and port.
    std::string_view authority = target.substr(schemeLength);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    const std::string_view host = authority.substr(0, authority.find(':'));
    return !host.empty();
}

} // namespace panel
