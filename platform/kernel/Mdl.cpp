/*
 * Creates, maps and unmaps memory descriptor lists. An MDL is placement-constructed in the
 * kernel's object memory and may be linked into a request's MDL chain; IoFreeMdl destroys it and
 * hands the memory back to the pool. A system address is simply the buffer's own address, cached
 * in the MDL, while a user-mode mapping asks the page memory for a second mapping and records it
 * in the current process, where MmUnmapLockedPages later finds and removes it.
 */
#include "platform/kernel/Mdl.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Memory.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Process.h"

#include <new>

namespace kernel {

namespace {
constexpr PoolTag kMdlTag = PoolTagOf("Mdl ");
}

// The masks assume a power-of-two page size: with a page size of 0x1000, address 0x12345 splits
// into StartVa 0x12000 and ByteOffset 0x345.
Mdl::Mdl(Kernel& kernel, void* virtualAddress, uint32_t length)
    : StartVa(reinterpret_cast<void*>(uintptr_t(virtualAddress) & ~uintptr_t(kPageSize - 1))),
      ByteCount(length),
      ByteOffset(uint32_t(uintptr_t(virtualAddress) & (kPageSize - 1))),
      mKernel(kernel)
{
}

Mdl* IoAllocateMdl(Kernel& kernel, void* virtualAddress, uint32_t length, bool secondaryBuffer, bool /*chargeQuota*/, Irp* irp)
{
    void* memory = kernel.GetPool().AllocateObject(sizeof(Mdl), kMdlTag);
    if (memory == nullptr) {
        return nullptr;
    }
    // Built in place in pool memory, so it must be released with IoFreeMdl, which runs the
    // destructor and then frees the memory.
    Mdl* mdl = new (memory) Mdl(kernel, virtualAddress, length);
    if (irp != nullptr) {
        // A primary MDL replaces the request's MdlAddress; a secondary one is appended at the end
        // of the chain, or becomes its head when the chain is empty.
        if (!secondaryBuffer || irp->MdlAddress == nullptr) {
            irp->MdlAddress = mdl;
        } else {
            Mdl* last = irp->MdlAddress;
            while (last->Next != nullptr) {
                last = last->Next;
            }
            last->Next = mdl;
        }
    }
    return mdl;
}

void IoFreeMdl(Mdl* mdl)
{
    Kernel& kernel = mdl->GetKernel();
    mdl->~Mdl();
    kernel.GetPool().Free(mdl);
}

void MmBuildMdlForNonPagedPool(Mdl* mdl)
{
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

void* MmGetSystemAddressForMdlSafe(Mdl* mdl, MM_PAGE_PRIORITY /*priority*/)
{
    // Either flag means a system address is already recorded, so the cached one is returned and
    // the failure switch below is never consulted.
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        return mdl->MappedSystemVa;
    }
    if (mdl->GetKernel().GetMemory().SystemMappingsFail()) {
        return nullptr;
    }
    // Kernel memory here has one address space: the system address is the buffer's own.
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

void* MmMapLockedPagesSpecifyCache(Mdl* mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE /*cacheType*/, void* /*requestedAddress*/,
                                   bool /*bugCheckOnFailure*/, MM_PAGE_PRIORITY priority)
{
    if (mode == KernelMode) {
        return MmGetSystemAddressForMdlSafe(mdl, priority);
    }
    Process* process = CurrentProcess();
    if (process == nullptr) {
        return nullptr;
    }
    PageMemory& pages = mdl->GetKernel().GetMemory().Pages();
    const void* buffer = MmGetMdlVirtualAddress(mdl);
    // A zero-length MDL is mapped as one byte so that a page is still mapped; a 32-bit process
    // gets its mapping below 4 GB.
    const auto mapping = pages.MapAgain(buffer, mdl->ByteCount == 0 ? 1 : mdl->ByteCount, process->Is32Bit());
    if (!mapping) {
        return nullptr;
    }
    // The mapping starts at a page boundary, so adding ByteOffset lands on the buffer's first
    // byte.
    uint8_t* user = mapping->address + mdl->ByteOffset;
    // The process keeps the mapping keyed by this user address so MmUnmapLockedPages can find it.
    process->AddMapping(Process::Mapping{*mapping, user, mdl});
    return user;
}

void MmUnmapLockedPages(void* baseAddress, Mdl* mdl)
{
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0 && baseAddress == mdl->MappedSystemVa) {
        return; // a system mapping: nothing to take away
    }
    // The buffer's own address is also the system address of an MDL built for nonpaged pool, which
    // never sets MDL_MAPPED_TO_SYSTEM_VA.
    if (baseAddress == MmGetMdlVirtualAddress(mdl)) {
        return;
    }
    Process* process = CurrentProcess();
    Process::Mapping mapping{};
    // TakeMapping also removes the record, so a second unmap of the same address fails here.
    if (process == nullptr || !process->TakeMapping(baseAddress, mapping)) {
        VerifierFailure("MmUnmapLockedPages of a user mapping that is not in the current process");
        return;
    }
    mdl->GetKernel().GetMemory().Pages().Unmap(mapping.pages);
}

} // namespace kernel
