#pragma once
// UTF-8 steps the edit control needs: a character's encoding, the length of
// the last character, the longest prefix of whole characters within a size.

#include <cstdint>
#include <string>

namespace ui {

inline std::string EncodeUtf8(uint32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

inline bool Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// character boundary.
inline std::string WholePrefix(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes) {
        return text;
    }
    size_t end = bytes;
    while (end > 0 && Continuation(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

// The start of the character that ends at `end`.
inline size_t PreviousCharacter(const std::string& text, size_t end)
{
    if (end == 0) {
        return 0;
    }
    size_t start = end - 1;
    while (start > 0 && Continuation(text[start])) {
        --start;
    }
    return start;
}

// Code points of a UTF-8 text.
inline std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += char32_t(code);
        i += length;
    }
    return out;
}

} // namespace ui
