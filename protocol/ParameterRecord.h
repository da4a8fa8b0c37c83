#pragma once
// CmdSetParameter's request: one settings word, named by its byte offset.

#include "protocol/Tag.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct ParameterRecord {
    uint32_t mTag;
    uint32_t mVersion;
    uint32_t mId;    // byte offset in SettingsBlock
    uint32_t mValue;
};

static_assert(sizeof(ParameterRecord) == 16);
static_assert(std::is_trivially_copyable_v<ParameterRecord> && std::is_standard_layout_v<ParameterRecord>);
static_assert(offsetof(ParameterRecord, mTag) == 0);
static_assert(offsetof(ParameterRecord, mVersion) == 4);
static_assert(offsetof(ParameterRecord, mId) == 8);
static_assert(offsetof(ParameterRecord, mValue) == 12);

} // namespace protocol
