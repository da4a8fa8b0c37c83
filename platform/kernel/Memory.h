#pragma once
// The machine's memory manager: contiguous memory below a given address, the
// knob that makes system mappings fail, and the physical addresses of pages.

#include "platform/kernel/Mdl.h"
#include "platform/kernel/PageMemory.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace kernel {

class Kernel;

struct PHYSICAL_ADDRESS {
    uint64_t QuadPart;
};

class MemoryManager {
public:
    explicit MemoryManager(PageMemory& pages) : mPages(pages) {}

    // Whole pages, zeroed; the memory lies at and below `highest` (this
    // machine's physical addresses are its kernel addresses). nullptr when it
    // cannot be had there, or when contiguous allocations are made to fail.
    void* AllocateContiguous(size_t bytes, uint64_t lowest, uint64_t highest);
    // Freeing what was not allocated here is a verifier failure.
    void FreeContiguous(void* address);
    size_t OutstandingContiguous() const;
    // Runs at the start of each free of contiguous memory, with its address
    // (a test's window into what else still holds it; empty removes it).
    void ObserveContiguousFrees(std::function<void(void*)> observer)
    {
        std::lock_guard guard(mLock);
        mOnFree = std::move(observer);
    }

    void FailContiguousAllocations(bool fail) { mFailContiguous = fail; }
    void FailSystemMappings(bool fail) { mFailSystemMappings = fail; }
    bool SystemMappingsFail() const { return mFailSystemMappings; }

    PageMemory& Pages() { return mPages; }

private:
    PageMemory& mPages;
    mutable std::mutex mLock;
    std::unordered_map<void*, size_t> mContiguous;
    std::function<void(void*)> mOnFree;
    std::atomic<bool> mFailContiguous{false};
    std::atomic<bool> mFailSystemMappings{false};
};

void* MmAllocateContiguousMemorySpecifyCache(Kernel& kernel, size_t bytes, PHYSICAL_ADDRESS lowest, PHYSICAL_ADDRESS highest,
                                             PHYSICAL_ADDRESS boundary, MEMORY_CACHING_TYPE cacheType);
void MmFreeContiguousMemory(Kernel& kernel, void* address);
PHYSICAL_ADDRESS MmGetPhysicalAddress(const void* address);

} // namespace kernel
