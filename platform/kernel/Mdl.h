#pragma once
// Memory descriptor lists: a description of a buffer's pages, which can be
// given a system address or mapped into a user process.

#include "platform/kernel/Irp.h"

#include <cstdint>

namespace kernel {

class Kernel;

inline constexpr uint16_t MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr uint16_t MDL_PAGES_LOCKED = 0x0002;
inline constexpr uint16_t MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

enum MM_PAGE_PRIORITY : uint32_t {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
};

enum MEMORY_CACHING_TYPE : uint32_t {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
};

class Mdl {
public:
    Mdl* Next = nullptr;
    uint16_t MdlFlags = 0;
    void* MappedSystemVa = nullptr;
    // The page that holds the buffer's first byte, and where in it the buffer starts.
    void* StartVa;
    uint32_t ByteCount;
    uint32_t ByteOffset;

    Kernel& GetKernel() const { return mKernel; }

    Mdl(Kernel& kernel, void* virtualAddress, uint32_t length);

private:
    Kernel& mKernel;
};

// An MDL over [virtualAddress, +length), from the kernel's object memory (tag
// "Mdl ", charged to the calling driver); nullptr when refused. When `irp` is
// given the MDL becomes its MdlAddress (or is chained after it when secondary).
Mdl* IoAllocateMdl(Kernel& kernel, void* virtualAddress, uint32_t length, bool secondaryBuffer, bool chargeQuota, Irp* irp);
void IoFreeMdl(Mdl* mdl);
// Marks the MDL as describing resident kernel memory that has a system address.
void MmBuildMdlForNonPagedPool(Mdl* mdl);
inline void* MmGetMdlVirtualAddress(const Mdl* mdl) { return static_cast<uint8_t*>(mdl->StartVa) + mdl->ByteOffset; }
inline uint32_t MmGetMdlByteCount(const Mdl* mdl) { return mdl->ByteCount; }
inline uint32_t MmGetMdlByteOffset(const Mdl* mdl) { return mdl->ByteOffset; }
// The buffer's system address; nullptr when the system cannot map it (see
// MemoryManager::FailSystemMappings).
void* MmGetSystemAddressForMdlSafe(Mdl* mdl, MM_PAGE_PRIORITY priority);

// Maps the MDL's pages into the current process (UserMode) or returns its
// system address (KernelMode). A user mapping is a second mapping of the same
// pages, of whole pages, below 4 GB for a 32-bit process; the result points at
// the buffer's first byte within it. nullptr on failure: no current process,
// memory that cannot be mapped, or the address space refuses.
void* MmMapLockedPagesSpecifyCache(Mdl* mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cacheType, void* requestedAddress,
                                   bool bugCheckOnFailure, MM_PAGE_PRIORITY priority);
// Only the process that holds the mapping may take it away; afterwards an
// access through the old user address faults.
void MmUnmapLockedPages(void* baseAddress, Mdl* mdl);

} // namespace kernel
