#pragma once
// Whole pages cut from one memory file per machine. Because the pages live in
// a file, the same pages can be mapped a second time (into a user process) and
// that mapping is real: both addresses see the same bytes, and an access
// through a mapping that was taken away faults. Each allocation is followed by
// an inaccessible guard page.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace kernel {

inline constexpr size_t kPageSize = 4096;

constexpr size_t PagesFor(size_t bytes) { return (bytes + kPageSize - 1) / kPageSize; }

class PageMemory {
public:
    struct Region {
        uint8_t* address;
        size_t pages;
        uint64_t fileOffset;
        size_t secondMappings;
    };
    struct SecondMapping {
        uint8_t* address; // page-aligned
        size_t pages;
        uint8_t* region;  // the allocation it maps
    };

    PageMemory();
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    // Page-aligned, zero-filled; `below4G` places the pages below 4 GB.
    // nullptr when the system refuses.
    void* Allocate(size_t bytes, bool below4G);
    void Free(void* address);

    // The allocation that holds `address`, if any.
    std::optional<Region> Find(const void* address) const;

    // Maps the pages that hold [address, +length) a second time; the range
    // must lie in one allocation. nullopt when it does not, or when refused.
    std::optional<SecondMapping> MapAgain(const void* address, size_t length, bool below4G);
    void Unmap(const SecondMapping& mapping);
    size_t SecondMappingsOf(const void* allocation) const;

private:
    int mFile = -1;
    mutable std::mutex mLock;
    uint64_t mFileSize = 0;
    std::map<uintptr_t, Region> mRegions;          // by address
    std::multimap<size_t, uint64_t> mFreeOffsets; // file space given back, by pages
};

} // namespace kernel
