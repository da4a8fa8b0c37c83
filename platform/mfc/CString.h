/*
 * Holds text in a std::string and treats a null const char* as the empty text in construction,
 * assignment, appending and equality. The conversion to const char* hands out the string's own
 * buffer. Operations that change the text return *this, so calls can be chained.
 */
#pragma once
// The class library's string: UTF-8 text with the operations programs call.

#include "platform/ui/Types.h"

#include <string>

namespace mfc {

using ui::BOOL;
using ui::UINT;
using ui::FALSE;
using ui::TRUE;

class CString {
public:
    CString() = default;
    // A null pointer makes an empty string instead of constructing std::string from null.
    CString(const char* text) : mText(text == nullptr ? "" : text) {}
    CString(const std::string& text) : mText(text) {}
    // A count of zero or less gives an empty string.
    CString(char c, int count) : mText(size_t(count > 0 ? count : 0), c) {}

    // The pointer stays valid only until the text is next changed or the object is destroyed.
    operator const char*() const { return mText.c_str(); }
    const std::string& Str() const { return mText; }
    // The length is in bytes, so a multi-byte UTF-8 character counts more than once.
    int GetLength() const { return int(mText.size()); }
    bool IsEmpty() const { return mText.empty(); }
    void Empty() { mText.clear(); }
    // It uses at(), so an index out of range throws std::out_of_range. A negative index becomes a
    // huge size_t and throws too.
    char GetAt(int index) const { return mText.at(size_t(index)); }

    void Format(const char* format, ...);
    BOOL LoadString(UINT id);
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;
    int Find(const char* what, int start = 0) const;
    int Find(char what, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& TrimLeft();
    CString& TrimRight();
    // Trims the front first and then the back. Either order gives the same text.
    CString& Trim() { return TrimLeft().TrimRight(); }

    CString& operator=(const char* text)
    {
        mText = text == nullptr ? "" : text;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        mText += text == nullptr ? "" : text;
        return *this;
    }
    CString& operator+=(char c)
    {
        mText += c;
        return *this;
    }
    friend CString operator+(const CString& a, const char* b)
    {
        // Works on a copy, so a is left unchanged.
        CString sum = a;
        return sum += b;
    }
    // A null b compares as the empty text, so an empty CString equals nullptr.
    friend bool operator==(const CString& a, const char* b) { return a.mText == (b == nullptr ? "" : b); }
    friend bool operator==(const CString& a, const CString& b) { return a.mText == b.mText; }

private:
    std::string mText;
};

} // namespace mfc
