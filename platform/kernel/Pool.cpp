/*
 * Keeps tagged pool memory with one separate block for each allocation. Non-paged blocks are whole
 * pages taken from PageMemory, and under AddressSanitizer the slack after the requested size is
 * poisoned. Other blocks come from malloc. Every live block is recorded in mBlocks with its size,
 * tag, backing and the driver charged for it. Counters are kept per tag and per driver and tag.
 * Release checks each free against that record and remembers recently freed addresses, so it can
 * report a double free apart from a wild one. mLock guards only the bookkeeping: obtaining memory,
 * returning it and raising verifier failures all happen outside it.
 */
#include "platform/kernel/Pool.h"

#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_KERNEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_KERNEL_ASAN 1
#endif
#ifdef VEXA_KERNEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kernel {

namespace {

// Once more than 4096 freed addresses are remembered, the oldest is forgotten. A second free of a
// block freed longer ago is then reported as an address the pool never gave.
constexpr size_t kFreedMemory = 4096;
constexpr uint8_t kUninitialisedFill = 0xA5;

// The slack after a non-paged block, up to its page end, is made unreachable
// for AddressSanitizer so that an overrun is caught at the exact end.
void PoisonSlack(uint8_t* block, size_t bytes)
{
#ifdef VEXA_KERNEL_ASAN
    // A zero-byte block still takes one page. With 4096-byte pages, a 100-byte block poisons the
    // 3996 bytes after it.
    const size_t whole = PagesFor(bytes == 0 ? 1 : bytes) * kPageSize;
    __asan_poison_memory_region(block + bytes, whole - bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void UnpoisonPages(uint8_t* block, size_t bytes)
{
#ifdef VEXA_KERNEL_ASAN
    // The whole page range is made addressable again before it goes back to PageMemory, so later
    // users of those pages are not flagged.
    __asan_unpoison_memory_region(block, PagesFor(bytes == 0 ? 1 : bytes) * kPageSize);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

// Byte 0 is the lowest byte, as PoolTagOf packs it. A byte outside printable ASCII shows as '?'.
std::string PoolTagName(PoolTag tag)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

// Blocks still outstanding at teardown are released by their own backing, without a leak report.
Pool::~Pool()
{
    for (auto& [address, block] : mBlocks) {
        if (block.backing == Backing::Pages) {
            UnpoisonPages(static_cast<uint8_t*>(address), block.bytes);
            mPages.Free(address);
        } else {
            std::free(address);
        }
    }
}

// The caller holds mLock. A failing tag fails without using up the countdown. FailNthAllocation(2)
// gives: the first call goes from 2 to 1 and succeeds, the second goes from 1 to 0 and fails.
// After that the countdown stays 0, which means off.
bool Pool::ShouldFail(PoolTag tag)
{
    if (mFailingTags.count(tag) != 0) {
        return true;
    }
    if (mFailCountdown != 0 && --mFailCountdown == 0) {
        return true;
    }
    return false;
}

void* Pool::Allocate(PoolType type, size_t bytes, PoolTag tag, bool zeroed)
{
    // Only paged allocations check IRQL; non-paged ones are allowed at any level.
    if (type == PoolType::Paged) {
        AssertBelowDispatch("paged pool allocation");
    }
    return AllocateBlock(bytes, tag, type == PoolType::NonPaged ? Backing::Pages : Backing::Heap, zeroed);
}

// Always heap-backed and zeroed, and no IRQL check is made.
void* Pool::AllocateObject(size_t bytes, PoolTag tag)
{
    return AllocateBlock(bytes, tag, Backing::Heap, true);
}

void* Pool::AllocateBlock(size_t bytes, PoolTag tag, Backing backing, bool zeroed)
{
    {
        std::lock_guard guard(mLock);
        // The injected failure is counted before any memory is obtained, so a failed call leaves
        // nothing to release.
        if (ShouldFail(tag)) {
            ++mUsage[tag].failures;
            return nullptr;
        }
    }
    void* address = nullptr;
    if (backing == Backing::Pages) {
        address = mPages.Allocate(bytes, false);
        if (address != nullptr) {
            PoisonSlack(static_cast<uint8_t*>(address), bytes);
        }
    } else {
        // malloc(0) may return null, which would read as a failure here, so a zero-byte request
        // asks for 1 byte.
        address = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (address == nullptr) {
        std::lock_guard guard(mLock);
        ++mUsage[tag].failures;
        return nullptr;
    }
    // Only the requested bytes are filled, never the poisoned slack. For a zero-byte block nothing
    // is written.
    std::memset(address, zeroed ? 0 : kUninitialisedFill, bytes);

    std::lock_guard guard(mLock);
    mFreed.erase(address); // in use again; a stale entry in the order list is harmless
    // The owner is taken at allocation time. Release then debits that same driver, even when
    // another driver frees the block.
    mBlocks.emplace(address, Block{bytes, tag, backing, CurrentDriver()});
    for (TagUsage* usage : {&mUsage[tag], &mDriverUsage[CurrentDriver()][tag]}) {
        ++usage->outstandingBlocks;
        usage->outstandingBytes += bytes;
        ++usage->allocations;
    }
    return address;
}

void Pool::Free(void* address)
{
    Release(address, nullptr);
}

void Pool::FreeWithTag(void* address, PoolTag tag)
{
    Release(address, &tag);
}

void Pool::Release(void* address, const PoolTag* expectedTag)
{
    // A null free is reported, not quietly ignored as free(nullptr) would be.
    if (address == nullptr) {
        VerifierFailure("ExFreePool of a null pointer");
        return;
    }
    Block block{};
    std::string fault;
    {
        std::lock_guard guard(mLock);
        auto found = mBlocks.find(address);
        if (found == mBlocks.end()) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %p",
                          mFreed.count(address) != 0 ? "pool block freed twice:" : "ExFreePool of an address the pool never gave:", address);
            fault = text;
        } else if (expectedTag != nullptr && *expectedTag != found->second.tag) {
            fault = "pool block of tag '" + PoolTagName(found->second.tag) + "' freed with tag '" + PoolTagName(*expectedTag) + "'";
        } else {
            block = found->second;
            mBlocks.erase(found);
            for (TagUsage* usage : {&mUsage[block.tag], &mDriverUsage[block.owner][block.tag]}) {
                --usage->outstandingBlocks;
                usage->outstandingBytes -= block.bytes;
            }
            mFreed.insert(address);
            mFreedOrder.push_back(address);
            if (mFreedOrder.size() > kFreedMemory) {
                mFreed.erase(mFreedOrder.front());
                mFreedOrder.pop_front();
            }
        }
    }
    // The verifier failure is raised only after mLock is released.
    if (!fault.empty()) {
        VerifierFailure(fault);
        return;
    }
    if (block.backing == Backing::Pages) {
        // A block still mapped into a process is reported but then freed anyway.
        if (mPages.SecondMappingsOf(address) != 0) {
            VerifierFailure("pool block freed while it is still mapped into a process");
        }
        UnpoisonPages(static_cast<uint8_t*>(address), block.bytes);
        mPages.Free(address);
    } else {
        std::free(address);
    }
}

// nth = 0 turns the countdown off.
void Pool::FailNthAllocation(uint64_t nth)
{
    std::lock_guard guard(mLock);
    mFailCountdown = nth;
}

void Pool::FailTag(PoolTag tag)
{
    std::lock_guard guard(mLock);
    mFailingTags.insert(tag);
}

void Pool::ClearFailures()
{
    std::lock_guard guard(mLock);
    mFailCountdown = 0;
    mFailingTags.clear();
}

// Only the exact start of a live block matches. Interior pointers and freed blocks give nullopt.
std::optional<size_t> Pool::BlockSize(const void* address) const
{
    std::lock_guard guard(mLock);
    auto found = mBlocks.find(const_cast<void*>(address));
    if (found == mBlocks.end()) {
        return std::nullopt;
    }
    return found->second.bytes;
}

Pool::TagUsage Pool::Usage(PoolTag tag) const
{
    std::lock_guard guard(mLock);
    auto found = mUsage.find(tag);
    return found == mUsage.end() ? TagUsage{} : found->second;
}

uint64_t Pool::OutstandingBlocks() const
{
    std::lock_guard guard(mLock);
    return mBlocks.size();
}

// Counts by scanning every live block, so the cost grows with the whole pool.
uint64_t Pool::OutstandingBlocksOf(const DriverObject* driver) const
{
    std::lock_guard guard(mLock);
    uint64_t count = 0;
    for (const auto& [address, block] : mBlocks) {
        count += block.owner == driver ? 1 : 0;
    }
    return count;
}

std::map<PoolTag, Pool::TagUsage> Pool::UsageOf(const DriverObject* driver) const
{
    std::lock_guard guard(mLock);
    auto found = mDriverUsage.find(driver);
    return found == mDriverUsage.end() ? std::map<PoolTag, TagUsage>{} : found->second;
}

// The map key is the tag text, so tags are listed in sorted order. Two blocks of 16 and 32 bytes
// under 'Wdm ' read as " tag 'Wdm ' 2 blocks 48 bytes;". Leaked blocks are reported, not freed.
std::string Pool::ReportLeaks(const DriverObject* driver, const std::string& driverName)
{
    std::map<std::string, std::pair<uint64_t, uint64_t>> leaks; // by tag text: blocks, bytes
    {
        std::lock_guard guard(mLock);
        for (const auto& [address, block] : mBlocks) {
            if (block.owner == driver) {
                auto& entry = leaks[PoolTagName(block.tag)];
                ++entry.first;
                entry.second += block.bytes;
            }
        }
    }
    if (leaks.empty()) {
        return {};
    }
    std::string report = "pool leaked at unload of " + driverName + ":";
    for (const auto& [tag, entry] : leaks) {
        report += " tag '" + tag + "' " + std::to_string(entry.first) + " blocks " + std::to_string(entry.second) + " bytes;";
    }
    VerifierFailure(report);
    return report;
}

void* ExAllocatePoolWithTag(Kernel& kernel, PoolType type, size_t bytes, PoolTag tag)
{
    return kernel.GetPool().Allocate(type, bytes, tag, false);
}

void* ExAllocatePoolZero(Kernel& kernel, PoolType type, size_t bytes, PoolTag tag)
{
    return kernel.GetPool().Allocate(type, bytes, tag, true);
}

void ExFreePoolWithTag(Kernel& kernel, void* address, PoolTag tag)
{
    kernel.GetPool().FreeWithTag(address, tag);
}

void ExFreePool(Kernel& kernel, void* address)
{
    kernel.GetPool().Free(address);
}

} // namespace kernel
