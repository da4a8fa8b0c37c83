#pragma once
// A SysEx reply to the host, as three-byte groups on the surface's cable; the
// last group is padded with 00.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>
#include <span>

namespace core {

void SendSysExReply(const SurfaceEmulator& surface, std::span<const uint8_t> reply);

} // namespace core
