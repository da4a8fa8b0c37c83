#pragma once
// The emulated surface display: 110 cells, line 2 from cell 55. The device
// keeps UTF-16 cells; the narrow form carries the low byte of each. No
// separator, no terminating NUL.

#include <cstdint>
#include <type_traits>

namespace protocol {

inline constexpr uint32_t kDisplayCells = 110;
inline constexpr uint32_t kDisplayLineCells = 55;

struct DisplayText {
    uint8_t mCells[kDisplayCells];
};

struct DisplayTextW {
    uint16_t mCells[kDisplayCells]; // UTF-16LE
};

static_assert(sizeof(DisplayText) == 110);
static_assert(sizeof(DisplayTextW) == 220);
static_assert(std::is_trivially_copyable_v<DisplayText> && std::is_trivially_copyable_v<DisplayTextW>);

} // namespace protocol
