#pragma once
// An expansion unit's record (serial and name) and the list reply built from
// the records of the units now present.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

inline constexpr uint32_t kBrioNameBytes = 64;
inline constexpr uint32_t kBrioListEntries = 16;

struct BrioRecord {
    uint32_t mSerial;            // 0: empty slot
    char mName[kBrioNameBytes];  // narrow text, NUL-terminated within the 64 bytes
};

static_assert(sizeof(BrioRecord) == 68);
static_assert(offsetof(BrioRecord, mSerial) == 0);
static_assert(offsetof(BrioRecord, mName) == 4);
static_assert(std::is_trivially_copyable_v<BrioRecord> && std::is_standard_layout_v<BrioRecord>);

struct BrioList {
    BrioRecord mRecords[kBrioListEntries];
};

static_assert(sizeof(BrioList) == 1088);
static_assert(std::is_trivially_copyable_v<BrioList> && std::is_standard_layout_v<BrioList>);

// Names come from user mode and the registry: a name with no NUL in its 64
// bytes is cut at byte 63, and every reader bounds its length at 64.
constexpr void TerminateBrioName(BrioRecord& record)
{
    for (uint32_t i = 0; i < kBrioNameBytes; ++i) {
        if (record.mName[i] == '\0') {
            return;
        }
    }
    record.mName[kBrioNameBytes - 1] = '\0';
}

constexpr uint32_t BrioNameLength(const BrioRecord& record)
{
    uint32_t length = 0;
    while (length < kBrioNameBytes && record.mName[length] != '\0') {
        ++length;
    }
    return length;
}

// "Brio " and the serial in decimal without leading zeros; the rest zero.
constexpr BrioRecord MakeDefaultBrioRecord(uint32_t serial)
{
    BrioRecord record{};
    record.mSerial = serial;
    const char prefix[] = "Brio ";
    uint32_t at = 0;
    for (; prefix[at] != '\0'; ++at) {
        record.mName[at] = prefix[at];
    }
    char digits[10] = {};
    uint32_t count = 0;
    do {
        digits[count++] = char('0' + serial % 10);
        serial /= 10;
    } while (serial != 0);
    while (count > 0) {
        record.mName[at++] = digits[--count];
    }
    return record;
}

} // namespace protocol
