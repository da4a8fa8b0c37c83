#pragma once
// Reading a device's log ring as text.

#include "busdriver/core/TarroBaseDevice.h"

#include <string>

namespace coretest {

inline std::string DrainLog(core::TarroBaseDevice& device)
{
    std::string text;
    uint8_t chunk[512];
    while (uint32_t n = device.Log().Read(chunk, sizeof chunk)) {
        text.append(reinterpret_cast<const char*>(chunk), n);
    }
    return text;
}

} // namespace coretest
