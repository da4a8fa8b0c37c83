#pragma once
// Class and interface identifiers, and their registry text form
// "{7C586ABB-CFC2-4075-9212-65047BC3CA4C}".

#include <cstdint>
#include <optional>
#include <string>

namespace kernel {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return false;
            }
        }
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

// Upper-case hexadecimal in braces.
std::u16string GuidText(const GUID& guid);
std::optional<GUID> ParseGuid(const std::u16string& text);

} // namespace kernel
