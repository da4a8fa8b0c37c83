/*
 * Wraps a single std::string for the class library's string type. Each method edits or reads that
 * text in place. Positions and counts arrive as int and are clamped into the text before use.
 * Where the underlying find gives std::string::npos, the result is -1. Case changes and trimming
 * go byte by byte through the C character functions, with each byte cast to unsigned char first.
 */
#include "platform/mfc/CString.h"

#include "platform/ui/Resources.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace mfc {

void CString::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    // The first pass only measures, so it writes nothing. A va_list cannot be walked twice, so it
    // measures on a copy and leaves the original for the real write.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative size from an encoding error still leaves a one-byte buffer, which yields an empty
    // text. The extra byte holds the terminator.
    std::vector<char> buffer(size_t(needed > 0 ? needed : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    mText = buffer.data();
}

BOOL CString::LoadString(UINT id)
{
    // Looks up the string table of the module that ui::ModuleOf returns for a null handle. It
    // answers FALSE and leaves the text as it was when there is no module or no such id.
    const ui::ResourceModule* module = ui::ModuleOf(nullptr);
    if (module == nullptr) {
        return FALSE;
    }
    auto found = module->strings.find(id);
    if (found == module->strings.end()) {
        return FALSE;
    }
    mText = found->second;
    return TRUE;
}

int CString::Compare(const char* other) const
{
    return mText.compare(other == nullptr ? "" : other);
}

int CString::CompareNoCase(const char* other) const
{
    // Compares with strcasecmp, so case is folded per byte and the sign of the result follows the
    // byte order.
    return ::strcasecmp(mText.c_str(), other == nullptr ? "" : other);
}

int CString::Find(const char* what, int start) const
{
    // A negative start searches from 0. A start past the end finds nothing and gives -1.
    const size_t at = mText.find(what == nullptr ? "" : what, size_t(std::max(start, 0)));
    return at == std::string::npos ? -1 : int(at);
}

int CString::Find(char what, int start) const
{
    const size_t at = mText.find(what, size_t(std::max(start, 0)));
    return at == std::string::npos ? -1 : int(at);
}

CString CString::Left(int count) const
{
    // The count is clamped to 0..length, so Left(-3) is empty and Left(99) on "abc" is "abc".
    return CString(mText.substr(0, size_t(std::clamp(count, 0, GetLength()))));
}

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    // A negative count takes the rest of the text. Because first is already clamped, substr never
    // throws, e.g. Mid(10) on "abc" is empty.
    const size_t length = count < 0 ? std::string::npos : size_t(count);
    return CString(mText.substr(size_t(first), length));
}

CString CString::Right(int count) const
{
    // Clamping keeps the subtraction within the text: on "abcdef", Right(2) starts at 6-2=4 and
    // gives "ef", and Right(9) gives the whole text.
    count = std::clamp(count, 0, GetLength());
    return CString(mText.substr(mText.size() - size_t(count)));
}

CString& CString::MakeUpper()
{
    for (char& c : mText) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : mText) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return *this;
}

CString& CString::TrimLeft()
{
    size_t first = 0;
    while (first < mText.size() && std::isspace(static_cast<unsigned char>(mText[first]))) {
        ++first;
    }
    // When the text is all whitespace, first reaches the size and the whole text is erased.
    mText.erase(0, first);
    return *this;
}

CString& CString::TrimRight()
{
    while (!mText.empty() && std::isspace(static_cast<unsigned char>(mText.back()))) {
        mText.pop_back();
    }
    return *this;
}

} // namespace mfc
