#pragma once
// The driver's COM class, as installation enters it and a host asks for it.

#include "platform/kernel/Guid.h"

namespace tarroasio {

// {42399E59-3165-413C-84CA-31190EC0AC8B}
inline constexpr kernel::GUID CLSID_TarroAsio = {0x42399E59, 0x3165, 0x413C, {0x84, 0xCA, 0x31, 0x19, 0x0E, 0xC0, 0xAC, 0x8B}};
inline constexpr const char* kTarroAsioName = "Tarro Audio";

} // namespace tarroasio
