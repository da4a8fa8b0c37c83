/*
 * Lays out the structures a physical device hands out as its standard bus interface, and the DMA
 * adapter with its table of operations that GetDmaAdapter returns. The static_asserts pin the
 * sizes and one offset, so a mismatch with the expected layout fails at compile time rather than
 * at run time.
 */
#pragma once
// The standard bus interface a physical device hands out on
// IRP_MN_QUERY_INTERFACE, and the DMA adapter it gives through it.

#include "platform/kernel/Memory.h"
#include "platform/kernel/PnpTypes.h"

#include <cstddef>
#include <cstdint>

namespace kernel {

// {496B8280-6F25-11D0-BEAF-08002BE2092F}
inline constexpr GUID GUID_BUS_INTERFACE_STANDARD = {0x496B8280, 0x6F25, 0x11D0, {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// The two adapter types refer to each other: the adapter points at its operations, and each
// operation takes the adapter.
struct DMA_ADAPTER;
struct DMA_OPERATIONS;

struct DMA_ADAPTER {
    uint16_t Version;
    uint16_t Size;
    DMA_OPERATIONS* DmaOperations;
};
// 16 bytes are two 16-bit fields, padding to 8 and one 8-byte pointer, which fixes this layout to
// 64-bit pointers.
static_assert(sizeof(DMA_ADAPTER) == 16);

// The operations of an adapter, in the platform's order. Entries a driver
// does not serve may be null.
struct DMA_OPERATIONS {
    // The 32-bit size is padded to 8 bytes, and 15 pointer entries follow: 8 + 15 × 8 = 128, as
    // asserted below.
    uint32_t Size;
    void (*PutDmaAdapter)(DMA_ADAPTER* adapter);
    void* (*AllocateCommonBuffer)(DMA_ADAPTER* adapter, uint32_t length, PHYSICAL_ADDRESS* logicalAddress, bool cacheEnabled);
    void (*FreeCommonBuffer)(DMA_ADAPTER* adapter, uint32_t length, PHYSICAL_ADDRESS logicalAddress, void* virtualAddress, bool cacheEnabled);
    NTSTATUS (*AllocateAdapterChannel)(DMA_ADAPTER* adapter, DeviceObject* device, uint32_t mapRegisters, void* routine, void* context);
    bool (*FlushAdapterBuffers)(DMA_ADAPTER* adapter, Mdl* mdl, void* mapRegisterBase, void* currentVa, uint32_t length, bool writeToDevice);
    void (*FreeAdapterChannel)(DMA_ADAPTER* adapter);
    void (*FreeMapRegisters)(DMA_ADAPTER* adapter, void* mapRegisterBase, uint32_t count);
    PHYSICAL_ADDRESS (*MapTransfer)(DMA_ADAPTER* adapter, Mdl* mdl, void* mapRegisterBase, void* currentVa, uint32_t* length, bool writeToDevice);
    uint32_t (*GetDmaAlignment)(DMA_ADAPTER* adapter);
    uint32_t (*ReadDmaCounter)(DMA_ADAPTER* adapter);
    NTSTATUS (*GetScatterGatherList)(DMA_ADAPTER* adapter, DeviceObject* device, Mdl* mdl, void* currentVa, uint32_t length, void* routine,
                                     void* context, bool writeToDevice);
    void (*PutScatterGatherList)(DMA_ADAPTER* adapter, void* list, bool writeToDevice);
    // These three entries are untyped; they only keep the table's size and the positions of the
    // entries before them.
    void* CalculateScatterGatherList;
    void* BuildScatterGatherList;
    void* BuildMdlFromScatterGatherList;
};
static_assert(sizeof(DMA_OPERATIONS) == 128);

// What a driver describes when asking GetDmaAdapter for an adapter: bus master, scatter/gather,
// address widths, interface type and largest transfer.
struct DEVICE_DESCRIPTION {
    uint32_t Version;
    uint8_t Master;
    uint8_t ScatterGather;
    uint8_t Dma32BitAddresses;
    uint8_t Dma64BitAddresses;
    INTERFACE_TYPE InterfaceType;
    uint32_t MaximumLength;
};

struct BUS_INTERFACE_STANDARD {
    uint16_t Size;
    uint16_t Version;
    // Context is passed back as the first argument of every routine below.
    void* Context;
    void (*InterfaceReference)(void* context);
    void (*InterfaceDereference)(void* context);
    bool (*TranslateBusAddress)(void* context, PHYSICAL_ADDRESS busAddress, uint32_t length, uint32_t* addressSpace,
                                PHYSICAL_ADDRESS* translatedAddress);
    // The adapter comes back with the count of map registers written to numberOfMapRegisters.
    DMA_ADAPTER* (*GetDmaAdapter)(void* context, const DEVICE_DESCRIPTION* description, uint32_t* numberOfMapRegisters);
    uint32_t (*SetBusData)(void* context, uint32_t dataType, void* buffer, uint32_t offset, uint32_t length);
    uint32_t (*GetBusData)(void* context, uint32_t dataType, void* buffer, uint32_t offset, uint32_t length);
};
// The interface starts like INTERFACE, so it can be handed out wherever an INTERFACE is expected.
static_assert(offsetof(BUS_INTERFACE_STANDARD, InterfaceReference) == offsetof(INTERFACE, InterfaceReference));

} // namespace kernel
