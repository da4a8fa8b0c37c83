#pragma once
// A class or interface identifier as the records shared with outside
// clients carry it, laid out as the platform lays out a GUID, so that the
// platform's own type converts to it bit for bit.

#include <cstdint>

namespace protocol {

struct InterfaceGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const InterfaceGuid&, const InterfaceGuid&) = default;
};
static_assert(sizeof(InterfaceGuid) == 16);

} // namespace protocol
