#pragma once
// CmdMixerRequest's record. The bus driver accepts and ignores it.

#include "protocol/Tag.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct MixerRequest {
    uint32_t mTag;
    uint32_t mVersion;
    uint32_t mChannel;
    uint32_t mIsPan;   // a pan request: 1, 0
    uint32_t mIsLevel; // a level request: 0, 1
    uint32_t mValue;   // low 8 bits
};

static_assert(sizeof(MixerRequest) == 24);
static_assert(std::is_trivially_copyable_v<MixerRequest>);
static_assert(offsetof(MixerRequest, mTag) == 0);
static_assert(offsetof(MixerRequest, mVersion) == 4);
static_assert(offsetof(MixerRequest, mChannel) == 8);
static_assert(offsetof(MixerRequest, mIsPan) == 12);
static_assert(offsetof(MixerRequest, mIsLevel) == 16);
static_assert(offsetof(MixerRequest, mValue) == 20);

} // namespace protocol
