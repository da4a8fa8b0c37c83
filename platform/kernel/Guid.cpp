/*
 * Converts between the GUID struct and its 38-character braced text: formatting writes upper-case
 * hex fields, and parsing checks the braces and dashes at fixed positions before reading each
 * field's digits in either case.
 */
#include "platform/kernel/Guid.h"

#include <cstdio>

namespace kernel {

std::u16string GuidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1), unsigned(guid.Data2),
                  unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    // Copies the 38 formatted characters, widening each ASCII byte to char16_t and leaving out the
    // terminator.
    return std::u16string(text, text + 38);
}

namespace {

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool ReadHex(const std::u16string& text, size_t at, size_t digits, uint64_t& value)
{
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        // Digits are read most significant first; any non-hex character fails the whole parse.
        const int d = HexDigit(text[at + i]);
        if (d < 0) {
            return false;
        }
        value = value << 4 | uint64_t(d);
    }
    return true;
}

} // namespace

std::optional<GUID> ParseGuid(const std::u16string& text)
{
    if (text.size() != 38 || text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-' ||
        text[37] != u'}') {
        return std::nullopt;
    }
    GUID guid{};
    uint64_t value = 0;
    if (!ReadHex(text, 1, 8, value)) return std::nullopt;
    guid.Data1 = uint32_t(value);
    if (!ReadHex(text, 10, 4, value)) return std::nullopt;
    guid.Data2 = uint16_t(value);
    if (!ReadHex(text, 15, 4, value)) return std::nullopt;
    guid.Data3 = uint16_t(value);
    // Data4 is two digits per byte: two bytes before the fourth dash and six after it, e.g.
    // positions 20 and 22 hold Data4[0] and Data4[1].
    const size_t positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, positions[i], 2, value)) return std::nullopt;
        guid.Data4[i] = uint8_t(value);
    }
    return guid;
}

} // namespace kernel
