#pragma once
// Failure injection for the Port Class stand-in: any of its functions can be
// made to fail, the DMA adapter asked for with another description version,
// chosen buffer sizes refused, and the start given no resource list.

#include "platform/kernel/Status.h"

#include <cstdint>

namespace portcls {

enum class PcCall : uint8_t {
    InitializeAdapterDriver,
    AddAdapterDevice,
    NewPort,
    PortInit,
    RegisterSubdevice,
    RegisterPhysicalConnection,
    NewServiceGroup,
    NewMasterDmaChannel,
    Count,
};

// The nth call from now (1 = the next) fails with `status`.
void FailCall(PcCall call, uint32_t nth, kernel::NTSTATUS status);
// An allocation of exactly `size` bytes on any DMA channel fails.
void FailDmaBufferSize(uint32_t size);
// The DEVICE_DESCRIPTION version NewMasterDmaChannel sends (1 unless set).
void SetDmaDescriptionVersion(uint32_t version);
// The start callback gets no resource list.
void SetStartWithoutResources(bool without);
void ClearFaults();

// For the stand-in itself: whether this call fails, with its status.
bool CallFails(PcCall call, kernel::NTSTATUS* status);
bool DmaBufferSizeFails(uint32_t size);
uint32_t DmaDescriptionVersion();
bool StartWithoutResources();

} // namespace portcls
