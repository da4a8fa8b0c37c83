/*
 * Builds a DMA adapter and its operations table inside one non-paged pool block, and remembers
 * which machine's kernel supplied that pool. Every later operation reaches that kernel again
 * through the adapter pointer. Common buffers are ordinary pool allocations tagged like the
 * adapter. The channel, mapping and scatter-gather operations do no work and report fixed results.
 * Once PutDmaAdapter has run, the adapter, its table and its kernel pointer are gone, so no
 * operation may be called on it afterwards.
 */
#include "busdriver/windows/StubDmaAdapter.h"

#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Kernel.h"

#include <cstddef>
#include <new>

namespace windows {

namespace {

// mAdapter must stay the first member: the pointer handed out is then the block's own address.
struct StubAdapter {
    kernel::DMA_ADAPTER mAdapter;
    kernel::DMA_OPERATIONS mOperations;
    kernel::Kernel* mKernel;
};
static_assert(offsetof(StubAdapter, mAdapter) == 0);

// Casts the adapter back to its enclosing block; valid only for adapters that StubDmaAdapter made.
kernel::Kernel& KernelOf(kernel::DMA_ADAPTER* adapter) { return *reinterpret_cast<StubAdapter*>(adapter)->mKernel; }

void PutDmaAdapter(kernel::DMA_ADAPTER* adapter)
{
    if (adapter != nullptr) {
        // Freeing the adapter's address frees the whole block, the operations table included.
        kernel::ExFreePoolWithTag(KernelOf(adapter), adapter, kStubDmaTag);
    }
}

// The physical address is never written. A zero length returns null without allocating.
void* AllocateCommonBuffer(kernel::DMA_ADAPTER* adapter, uint32_t length, kernel::PHYSICAL_ADDRESS*, bool)
{
    if (length == 0) {
        return nullptr;
    }
    return kernel::ExAllocatePoolWithTag(KernelOf(adapter), kernel::PoolType::NonPaged, length, kStubDmaTag);
}

void FreeCommonBuffer(kernel::DMA_ADAPTER* adapter, uint32_t, kernel::PHYSICAL_ADDRESS, void* virtualAddress, bool)
{
    if (virtualAddress != nullptr) {
        kernel::ExFreePoolWithTag(KernelOf(adapter), virtualAddress, kStubDmaTag);
    }
}

// No channels or map registers exist: each of these returns 0, success, true or a zero address,
// and alignment is 4.
kernel::NTSTATUS AllocateAdapterChannel(kernel::DMA_ADAPTER*, kernel::DeviceObject*, uint32_t, void*, void*) { return 0; }
bool FlushAdapterBuffers(kernel::DMA_ADAPTER*, kernel::Mdl*, void*, void*, uint32_t, bool) { return true; }
void FreeAdapterChannel(kernel::DMA_ADAPTER*) {}
void FreeMapRegisters(kernel::DMA_ADAPTER*, void*, uint32_t) {}
kernel::PHYSICAL_ADDRESS MapTransfer(kernel::DMA_ADAPTER*, kernel::Mdl*, void*, void*, uint32_t*, bool) { return {}; }
uint32_t GetDmaAlignment(kernel::DMA_ADAPTER*) { return 4; }
uint32_t ReadDmaCounter(kernel::DMA_ADAPTER*) { return 0; }
kernel::NTSTATUS GetScatterGatherList(kernel::DMA_ADAPTER*, kernel::DeviceObject*, kernel::Mdl*, void*, uint32_t, void*,
                                      void*, bool)
{
    return kernel::STATUS_SUCCESS;
}
void PutScatterGatherList(kernel::DMA_ADAPTER*, void*, bool) {}

} // namespace

kernel::DMA_ADAPTER* StubDmaAdapter(void*, const kernel::DEVICE_DESCRIPTION* description,
                                    uint32_t* numberOfMapRegisters)
{
    // The pool is the calling driver's machine's; the adapter keeps it for its operations.
    kernel::DriverObject* caller = kernel::CurrentDriver();
    if (caller == nullptr || description == nullptr || description->Version > 1) {
        return nullptr;
    }
    kernel::Kernel& kernel = caller->GetKernel();
    void* memory = kernel::ExAllocatePoolZero(kernel, kernel::PoolType::NonPaged, sizeof(StubAdapter), kStubDmaTag);
    if (memory == nullptr) {
        return nullptr;
    }
    // The block comes back already zeroed; placement new then starts the object's lifetime before
    // its fields are set.
    auto* stub = new (memory) StubAdapter{};
    stub->mKernel = &kernel;
    // The operations pointer points into this same block, so the table lives exactly as long as
    // the adapter.
    stub->mAdapter = {1, sizeof(kernel::DMA_ADAPTER), &stub->mOperations};
    kernel::DMA_OPERATIONS& ops = stub->mOperations;
    ops.Size = sizeof(kernel::DMA_OPERATIONS);
    ops.PutDmaAdapter = PutDmaAdapter;
    ops.AllocateCommonBuffer = AllocateCommonBuffer;
    ops.FreeCommonBuffer = FreeCommonBuffer;
    ops.AllocateAdapterChannel = AllocateAdapterChannel;
    ops.FlushAdapterBuffers = FlushAdapterBuffers;
    ops.FreeAdapterChannel = FreeAdapterChannel;
    ops.FreeMapRegisters = FreeMapRegisters;
    ops.MapTransfer = MapTransfer;
    ops.GetDmaAlignment = GetDmaAlignment;
    ops.ReadDmaCounter = ReadDmaCounter;
    ops.GetScatterGatherList = GetScatterGatherList;
    ops.PutScatterGatherList = PutScatterGatherList;
    if (numberOfMapRegisters != nullptr) {
        *numberOfMapRegisters = kStubMapRegisters;
    }
    return &stub->mAdapter;
}

} // namespace windows
