/*
 * Hands out runs of pages backed by one memfd. Each allocation reserves its pages plus one
 * PROT_NONE page of address space, then maps the file's range shared over the first part, which
 * leaves a guard page after it. Regions are kept in an ordered map by start address, so Find and
 * MapAgain locate the containing allocation with upper_bound. Freed file ranges are hole-punched
 * and, when no second mapping remains, kept by page count for reuse. All bookkeeping is done under
 * mLock.
 */
#include "platform/kernel/PageMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kernel {

namespace {

int MapFlagsBelow4G(bool below4G)
{
    // MAP_32BIT is a Linux flag. The placement it gives is still checked with Below4G after each
    // mmap.
    return below4G ? MAP_32BIT : 0;
}

bool Below4G(const void* address, size_t bytes)
{
    // The end of the range is compared, so 0xFFFFF000 with 4096 bytes ends exactly at 2^32 and is
    // accepted.
    return uint64_t(uintptr_t(address)) + bytes <= (uint64_t(1) << 32);
}

} // namespace

PageMemory::PageMemory()
{
    mFile = memfd_create("vexa-kernel-pages", MFD_CLOEXEC);
    // Without the file no page can be handed out, so the process stops here.
    if (mFile < 0) {
        std::perror("memfd_create");
        std::abort();
    }
}

PageMemory::~PageMemory()
{
    for (auto& [key, region] : mRegions) {
        // The count includes the guard page that follows each allocation.
        munmap(region.address, (region.pages + 1) * kPageSize);
    }
    close(mFile);
}

void* PageMemory::Allocate(size_t bytes, bool below4G)
{
    // A request for zero bytes still takes one page. 5000 bytes take 2 pages, which is 8192 bytes.
    const size_t pages = PagesFor(bytes == 0 ? 1 : bytes);
    const size_t length = pages * kPageSize;
    std::lock_guard guard(mLock);
    uint64_t offset;
    // Only space of exactly the same page count is reused. The multimap can hold several entries
    // for one count.
    auto reusable = mFreeOffsets.find(pages);
    if (reusable != mFreeOffsets.end()) {
        offset = reusable->second;
        mFreeOffsets.erase(reusable);
    } else {
        offset = mFileSize;
        // New space is appended at the end of the file. mFileSize moves only when the resize
        // succeeds.
        if (ftruncate(mFile, off_t(offset + length)) != 0) {
            return nullptr;
        }
        mFileSize = offset + length;
    }
    // Reserve the pages and the guard page, then put the file's pages over the first part.
    void* reserved = mmap(nullptr, length + kPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MapFlagsBelow4G(below4G), -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    // The check covers the guard page as well as the data pages.
    if (below4G && !Below4G(reserved, length + kPageSize)) {
        munmap(reserved, length + kPageSize);
        return nullptr;
    }
    // MAP_FIXED replaces only the first length bytes of the reservation, so the guard page stays
    // PROT_NONE. MAP_SHARED lets a second mapping of the same offset see these bytes.
    void* data = mmap(reserved, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, mFile, off_t(offset));
    if (data == MAP_FAILED) {
        munmap(reserved, length + kPageSize);
        return nullptr;
    }
    // Keyed by the start address, which is what Free and SecondMappingsOf look up.
    mRegions.emplace(uintptr_t(data), Region{static_cast<uint8_t*>(data), pages, offset, 0});
    return data;
}

void PageMemory::Free(void* address)
{
    std::lock_guard guard(mLock);
    // Only an allocation's start address matches. Interior pointers and unknown addresses are
    // ignored.
    auto found = mRegions.find(uintptr_t(address));
    if (found == mRegions.end()) {
        return;
    }
    const Region region = found->second;
    mRegions.erase(found);
    munmap(region.address, (region.pages + 1) * kPageSize);
    // Give the pages back (they read as zeroes when the space is used again).
    fallocate(mFile, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(region.fileOffset), off_t(region.pages * kPageSize));
    // While a second mapping of these file pages exists, the space is not reused, so that mapping
    // never shows a later allocation's bytes.
    if (region.secondMappings == 0) {
        mFreeOffsets.emplace(region.pages, region.fileOffset);
    }
}

std::optional<PageMemory::Region> PageMemory::Find(const void* address) const
{
    std::lock_guard guard(mLock);
    // upper_bound finds the first region that starts after address, and its predecessor is the
    // last one that starts at or before it.
    auto after = mRegions.upper_bound(uintptr_t(address));
    if (after == mRegions.begin()) {
        return std::nullopt;
    }
    const Region& region = std::prev(after)->second;
    // An address in the guard page or beyond counts as outside the allocation.
    if (uintptr_t(address) >= uintptr_t(region.address) + region.pages * kPageSize) {
        return std::nullopt;
    }
    return region;
}

std::optional<PageMemory::SecondMapping> PageMemory::MapAgain(const void* address, size_t length, bool below4G)
{
    std::lock_guard guard(mLock);
    auto after = mRegions.upper_bound(uintptr_t(address));
    if (after == mRegions.begin() || length == 0) {
        return std::nullopt;
    }
    Region& region = std::prev(after)->second;
    // The range is widened down to a page start. At region+0x1234 with length 0x2000, first is
    // region+0x1000, end is region+0x3234, and 3 pages are mapped.
    const uintptr_t first = uintptr_t(address) & ~uintptr_t(kPageSize - 1);
    const uintptr_t end = uintptr_t(address) + length;
    // The second test catches an address plus length that wraps around.
    if (end > uintptr_t(region.address) + region.pages * kPageSize || end < uintptr_t(address)) {
        return std::nullopt;
    }
    const size_t pages = PagesFor(end - first);
    // The file offset of first is the region's offset plus the distance from the region's start.
    const uint64_t offset = region.fileOffset + (first - uintptr_t(region.address));
    // The system chooses the address. MAP_SHARED on the same file offset makes both addresses see
    // the same bytes.
    void* mapped = mmap(nullptr, pages * kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MapFlagsBelow4G(below4G), mFile, off_t(offset));
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    if (below4G && !Below4G(mapped, pages * kPageSize)) {
        munmap(mapped, pages * kPageSize);
        return std::nullopt;
    }
    // The count is what SecondMappingsOf reports and what decides whether Free keeps the file
    // space for reuse.
    ++region.secondMappings;
    return SecondMapping{static_cast<uint8_t*>(mapped), pages, region.address};
}

void PageMemory::Unmap(const SecondMapping& mapping)
{
    // The pages are unmapped before the lock is taken. If the allocation was already freed, no
    // count is found to lower.
    munmap(mapping.address, mapping.pages * kPageSize);
    std::lock_guard guard(mLock);
    auto found = mRegions.find(uintptr_t(mapping.region));
    if (found != mRegions.end() && found->second.secondMappings > 0) {
        --found->second.secondMappings;
    }
}

size_t PageMemory::SecondMappingsOf(const void* allocation) const
{
    std::lock_guard guard(mLock);
    auto found = mRegions.find(uintptr_t(allocation));
    // Unknown addresses report 0.
    return found == mRegions.end() ? 0 : found->second.secondMappings;
}

} // namespace kernel
