/*
 * Sends the reply in steps of three bytes; a seven-byte reply makes three sends, the last carrying
 * one byte and two zeros.
 */
#include "busdriver/core/SysExReply.h"

namespace core {

void SendSysExReply(const SurfaceEmulator& surface, std::span<const uint8_t> reply)
{
    for (size_t at = 0; at < reply.size(); at += 3) {
        const auto byte = [&](size_t i) { return at + i < reply.size() ? reply[at + i] : uint8_t(0); };
        SendSurfaceMidi(surface, byte(0), byte(1), byte(2));
    }
}

} // namespace core
