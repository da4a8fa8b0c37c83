#pragma once
// The minimal DMA adapter the audio child device's bus interface gives the
// WDM audio driver: its common buffers are plain non-paged pool, so the
// stream rings the bus driver converts are ordinary kernel memory. The
// adapter and its operations table are one block; putting the adapter back
// frees it.

#include "platform/kernel/BusInterface.h"
#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Pool.h"

#include <cstdint>

namespace kernel {
class Kernel;
} // namespace kernel

namespace windows {

inline constexpr kernel::PoolTag kStubDmaTag = kDriverPoolTag;
inline constexpr uint32_t kStubMapRegisters = 8;

// GetDmaAdapter of the bus interface (the context is the caller's own and
// not read). Description versions 0 and 1 get a new adapter and 8 map
// registers; any other version (or none, or no memory) gets null and the
// count stays unwritten.
kernel::DMA_ADAPTER* StubDmaAdapter(void* context, const kernel::DEVICE_DESCRIPTION* description,
                                    uint32_t* numberOfMapRegisters);

} // namespace windows
