// The Mackie-family and HUI entry points, empty until those emulations are built.
#include "busdriver/core/HostProtocolHooks.h"

namespace core {

void ParseMackieByte(SurfaceEmulator&, uint8_t) {}
void HandleMackieNote(SurfaceEmulator&, uint8_t, uint8_t, uint8_t) {}
void HandleMackieController(SurfaceEmulator&, uint8_t, uint8_t, uint8_t) {}
void HandleMackiePitchBend(SurfaceEmulator&, uint8_t, uint8_t, uint8_t) {}
void ParseHuiByte(SurfaceEmulator&, uint8_t) {}
void HandleHuiNote(SurfaceEmulator&, uint8_t, uint8_t, uint8_t) {}
void HandleHuiController(SurfaceEmulator&, uint8_t, uint8_t, uint8_t) {}

} // namespace core
