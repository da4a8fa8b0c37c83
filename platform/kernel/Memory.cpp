/*
 * Tracks contiguous allocations on top of PageMemory. AllocateContiguous takes pages, checks that
 * they lie in the requested address range and records them by address. FreeContiguous checks that
 * record and looks for second mappings before it gives the pages back. The Mm functions forward to
 * the kernel's MemoryManager, and a physical address is simply the pointer's value.
 */
#include "platform/kernel/Memory.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

namespace kernel {

void* MemoryManager::AllocateContiguous(size_t bytes, uint64_t lowest, uint64_t highest)
{
    if (mFailContiguous || bytes == 0) {
        return nullptr;
    }
    // A limit such as 0xFFFFFFFF asks PageMemory for pages below 4 GB. A higher limit does not,
    // and the range check below still applies.
    const bool below4G = highest < (uint64_t(1) << 32);
    void* address = mPages.Allocate(bytes, below4G);
    if (address == nullptr) {
        return nullptr;
    }
    const uint64_t first = uint64_t(uintptr_t(address));
    // The whole run must fit in [lowest, highest]: 8192 bytes at 0x1000 end at 0x2FFF. Pages
    // outside that range are freed again, not kept.
    if (first < lowest || first + bytes - 1 > highest) {
        mPages.Free(address);
        return nullptr;
    }
    std::lock_guard guard(mLock);
    mContiguous.emplace(address, bytes);
    return address;
}

void MemoryManager::FreeContiguous(void* address)
{
    // The observer is copied under the lock and called outside it, so it can call back into this
    // manager without waiting on mLock.
    std::function<void(void*)> observer;
    {
        std::lock_guard guard(mLock);
        observer = mOnFree;
    }
    if (observer) {
        observer(address);
    }
    {
        std::lock_guard guard(mLock);
        // An address that was never recorded here is reported, and its pages are not freed.
        if (mContiguous.erase(address) == 0) {
            VerifierFailure("MmFreeContiguousMemory of memory that is not contiguous memory");
            return;
        }
    }
    if (mPages.SecondMappingsOf(address) != 0) {
        VerifierFailure("contiguous memory freed while it is still mapped into a process");
    }
    mPages.Free(address);
}

size_t MemoryManager::OutstandingContiguous() const
{
    std::lock_guard guard(mLock);
    return mContiguous.size();
}

// The boundary and the caching type are not used; only lowest and highest limit where the pages
// go.
void* MmAllocateContiguousMemorySpecifyCache(Kernel& kernel, size_t bytes, PHYSICAL_ADDRESS lowest, PHYSICAL_ADDRESS highest,
                                             PHYSICAL_ADDRESS /*boundary*/, MEMORY_CACHING_TYPE /*cacheType*/)
{
    AssertBelowDispatch("MmAllocateContiguousMemorySpecifyCache");
    return kernel.GetMemory().AllocateContiguous(bytes, lowest.QuadPart, highest.QuadPart);
}

void MmFreeContiguousMemory(Kernel& kernel, void* address)
{
    kernel.GetMemory().FreeContiguous(address);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(const void* address)
{
    return PHYSICAL_ADDRESS{uint64_t(uintptr_t(address))};
}

} // namespace kernel
