#pragma once
// Pool memory with tags, as drivers allocate it. Every allocation is its own
// block so that AddressSanitizer sees an overrun at its exact end. Non-paged
// blocks are whole pages of the machine's memory file (so they can be mapped
// into a user process); paged blocks come from the heap. A block that is not
// asked to be zeroed is filled with 0xA5, so code that relies on zeroes shows.

#include "platform/kernel/PageMemory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kernel {

class DriverObject;
class Kernel;

enum class PoolType : uint8_t {
    NonPaged,
    Paged,
};

using PoolTag = uint32_t;

// The tag as it reads in memory (and in a pool dump): "Wdm " is 'W','d','m',' '.
constexpr PoolTag PoolTagOf(const char (&text)[5])
{
    return PoolTag(uint8_t(text[0])) | PoolTag(uint8_t(text[1])) << 8 | PoolTag(uint8_t(text[2])) << 16 |
           PoolTag(uint8_t(text[3])) << 24;
}
std::string PoolTagName(PoolTag tag);

class Pool {
public:
    struct TagUsage {
        uint64_t outstandingBlocks = 0;
        uint64_t outstandingBytes = 0;
        uint64_t allocations = 0;
        uint64_t failures = 0;
    };

    explicit Pool(PageMemory& pages) : mPages(pages) {}
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A paged allocation at DISPATCH_LEVEL is a verifier failure.
    void* Allocate(PoolType type, size_t bytes, PoolTag tag, bool zeroed);
    // Memory for the kernel's own objects (requests, MDLs, work items): heap
    // backed, counted under its tag and charged to the current driver.
    void* AllocateObject(size_t bytes, PoolTag tag);
    // Freeing a block twice, an address the pool never gave, or a block with
    // another tag than it was allocated with, is a verifier failure.
    void Free(void* address);
    void FreeWithTag(void* address, PoolTag tag);

    // Failure injection: the nth allocation from now fails (1 = the next one),
    // and every allocation with a failing tag fails until cleared.
    void FailNthAllocation(uint64_t nth);
    void FailTag(PoolTag tag);
    void ClearFailures();

    // The size of an outstanding block; nullopt for any other address.
    std::optional<size_t> BlockSize(const void* address) const;
    TagUsage Usage(PoolTag tag) const;
    uint64_t OutstandingBlocks() const;
    uint64_t OutstandingBlocksOf(const DriverObject* driver) const;
    // Per tag, what was charged to `driver`: its allocations and what of
    // them is still held (also after the driver unloaded).
    std::map<PoolTag, TagUsage> UsageOf(const DriverObject* driver) const;
    // Outstanding blocks charged to `driver`, per tag; a non-empty report is
    // raised as a verifier failure. Returns the report ("" when clean).
    std::string ReportLeaks(const DriverObject* driver, const std::string& driverName);

private:
    enum class Backing : uint8_t { Pages, Heap };
    struct Block {
        size_t bytes;
        PoolTag tag;
        Backing backing;
        const DriverObject* owner;
    };

    void* AllocateBlock(size_t bytes, PoolTag tag, Backing backing, bool zeroed);
    void Release(void* address, const PoolTag* expectedTag);
    bool ShouldFail(PoolTag tag);

    PageMemory& mPages;
    mutable std::mutex mLock;
    std::unordered_map<void*, Block> mBlocks;
    std::map<PoolTag, TagUsage> mUsage;
    std::map<const DriverObject*, std::map<PoolTag, TagUsage>> mDriverUsage;
    // Recently freed addresses, to tell a double free from a wild one.
    std::unordered_set<void*> mFreed;
    std::deque<void*> mFreedOrder;
    uint64_t mFailCountdown = 0;
    std::unordered_set<PoolTag> mFailingTags;
};

// The driver-facing calls. Not zeroed: the block is filled with 0xA5.
void* ExAllocatePoolWithTag(Kernel& kernel, PoolType type, size_t bytes, PoolTag tag);
void* ExAllocatePoolZero(Kernel& kernel, PoolType type, size_t bytes, PoolTag tag);
void ExFreePoolWithTag(Kernel& kernel, void* address, PoolTag tag);
void ExFreePool(Kernel& kernel, void* address);

} // namespace kernel
