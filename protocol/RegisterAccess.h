#pragma once
// CmdReadRegister / CmdWriteRegister: a unit register by its offset from the
// unit's register base. A read takes the offset in the first word and returns
// the value in it.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct RegisterAccess {
    uint32_t mOffset;
    uint32_t mValue;
};

static_assert(sizeof(RegisterAccess) == 8);
static_assert(std::is_trivially_copyable_v<RegisterAccess>);
static_assert(offsetof(RegisterAccess, mOffset) == 0);
static_assert(offsetof(RegisterAccess, mValue) == 4);

} // namespace protocol
