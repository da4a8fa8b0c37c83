#pragma once
// The master DMA channel a wave-cyclic port makes: the physical device's
// standard bus interface gives the DMA adapter, whose common buffer is the
// channel's one buffer. Releasing the channel frees the buffer and puts the
// adapter back.

#include "platform/portcls/PortCls.h"

namespace portcls {

NTSTATUS NewDmaChannel(kernel::DeviceObject* portClsDevice, uint32_t maximumLength, bool dma32, bool dma64, IDmaChannel** channel);

} // namespace portcls
