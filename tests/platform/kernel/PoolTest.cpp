/*
 * Tests the simulated pool allocator: per-tag accounting, fill patterns, alignment, and the
 * verifier reports for bad frees and for paged allocation at dispatch. It also covers injected
 * failures by count and by tag, per-driver leak reports when a driver is unloaded, and a lookaside
 * list that keeps freed blocks up to its depth. The death tests show that non-paged blocks sit in
 * their own page, guarded by a fault past that page and, under AddressSanitizer, by poison right
 * past the requested size.
 */
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Lookaside.h"
#include "platform/kernel/Pool.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

using namespace kernel;

namespace {

constexpr PoolTag kWdmTag = PoolTagOf("Wdm ");
constexpr PoolTag kNewTag = PoolTagOf("New ");

class PoolTest : public ::testing::Test {
protected:
    sim::VirtualClock mClock;
    Kernel mKernel{mClock};
    // mKernel is declared before this reference, so it is already built when the reference binds
    // to its pool.
    Pool& mPool = mKernel.GetPool();
};

// A driver that keeps two blocks past its unload.
NTSTATUS LeakingEntry(DriverObject* driver, const std::u16string&)
{
    // Both blocks are left allocated on purpose, so unloading this driver has leaks to report.
    ExAllocatePoolWithTag(driver->GetKernel(), PoolType::NonPaged, 16, kWdmTag);
    ExAllocatePoolWithTag(driver->GetKernel(), PoolType::Paged, 8, kNewTag);
    return STATUS_SUCCESS;
}

NTSTATUS CleanEntry(DriverObject* driver, const std::u16string&)
{
    ExFreePool(driver->GetKernel(), ExAllocatePoolWithTag(driver->GetKernel(), PoolType::NonPaged, 16, kWdmTag));
    return STATUS_SUCCESS;
}

} // namespace

TEST_F(PoolTest, TagTextReadsAsWrittenInMemory)
{
    EXPECT_EQ(PoolTagName(kWdmTag), "Wdm ");
    // 'W' (0x57) is in the low byte and the space (0x20) in the high byte, so in little-endian
    // memory the bytes read "Wdm ".
    EXPECT_EQ(kWdmTag, 0x206D6457u);
}

TEST_F(PoolTest, AccountingPerTagAndContents)
{
    struct Case {
        PoolType type;
        bool zeroed;
        uint8_t expected;
    };
    // Zeroed allocations read 0; the others read the fill byte 0xA5, in both pool types.
    const Case cases[] = {{PoolType::NonPaged, true, 0}, {PoolType::NonPaged, false, 0xA5}, {PoolType::Paged, true, 0}, {PoolType::Paged, false, 0xA5}};
    for (const Case& c : cases) {
        auto* block = static_cast<uint8_t*>(c.zeroed ? ExAllocatePoolZero(mKernel, c.type, 100, kWdmTag)
                                                     : ExAllocatePoolWithTag(mKernel, c.type, 100, kWdmTag));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], c.expected);
        EXPECT_EQ(block[99], c.expected);
        // Outstanding counts go down on free, but the allocation count only goes up: after four
        // rounds it is 4.
        EXPECT_EQ(mPool.Usage(kWdmTag).outstandingBlocks, 1u);
        EXPECT_EQ(mPool.Usage(kWdmTag).outstandingBytes, 100u);
        ExFreePoolWithTag(mKernel, block, kWdmTag);
        EXPECT_EQ(mPool.Usage(kWdmTag).outstandingBlocks, 0u);
    }
    EXPECT_EQ(mPool.Usage(kWdmTag).allocations, 4u);
}

TEST_F(PoolTest, NonPagedBlocksArePageAligned)
{
    void* block = ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 1, kWdmTag);
    // Even a 1-byte non-paged block starts on a page boundary.
    EXPECT_EQ(uintptr_t(block) % kPageSize, 0u);
    ExFreePool(mKernel, block);
}

TEST_F(PoolTest, FreeingFaultsAreReported)
{
    kerneltest::VerifierCapture verifier;
    void* block = ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kWdmTag);
    // Freeing with the wrong tag is reported, and the block stays allocated, so the plain free
    // that follows succeeds.
    ExFreePoolWithTag(mKernel, block, kNewTag);
    EXPECT_TRUE(verifier.Saw("pool block of tag 'Wdm ' freed with tag 'New '"));
    ExFreePool(mKernel, block);
    // The second free of the same block is reported as a double free.
    ExFreePool(mKernel, block);
    EXPECT_TRUE(verifier.Saw("pool block freed twice"));
    int local = 0;
    // A stack address was never handed out by the pool, and that is reported too.
    ExFreePool(mKernel, &local);
    EXPECT_TRUE(verifier.Saw("an address the pool never gave"));
}

TEST_F(PoolTest, PagedAllocationAtDispatchIsReported)
{
    kerneltest::VerifierCapture verifier;
    IrqlScope dispatch(Irql::Dispatch);
    // Non-paged allocation at dispatch is allowed and gives no message.
    void* nonPaged = ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 8, kWdmTag);
    EXPECT_TRUE(verifier.mMessages.empty());
    void* paged = ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kWdmTag);
    EXPECT_TRUE(verifier.Saw("paged pool allocation called at DISPATCH_LEVEL"));
    ExFreePool(mKernel, nonPaged);
    ExFreePool(mKernel, paged);
}

TEST_F(PoolTest, FailureInjection)
{
    // Counting starts here: the first two allocations succeed, the third fails whatever its type
    // or tag, and the fourth succeeds again.
    mPool.FailNthAllocation(3);
    void* first = ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 8, kWdmTag);
    void* second = ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kNewTag);
    EXPECT_EQ(ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 8, kWdmTag), nullptr);
    void* fourth = ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 8, kWdmTag);
    EXPECT_NE(fourth, nullptr);

    // Every allocation with this tag fails until ClearFailures; other tags are not affected.
    mPool.FailTag(kNewTag);
    EXPECT_EQ(ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kNewTag), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kNewTag), nullptr);
    void* other = ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kWdmTag);
    EXPECT_NE(other, nullptr);
    mPool.ClearFailures();
    void* again = ExAllocatePoolWithTag(mKernel, PoolType::Paged, 8, kNewTag);
    EXPECT_NE(again, nullptr);
    // Failures are charged to the tag asked for: two for the New tag, and one for the Wdm tag from
    // the third allocation.
    EXPECT_EQ(mPool.Usage(kNewTag).failures, 2u);
    EXPECT_EQ(mPool.Usage(kWdmTag).failures, 1u);
    for (void* block : {first, second, fourth, other, again}) {
        ExFreePool(mKernel, block);
    }
}

TEST_F(PoolTest, UnloadReportsWhatTheDriverLeakedPerTag)
{
    kerneltest::VerifierCapture verifier;
    // Another driver's (here: the test's own) blocks are not charged to it.
    void* mine = ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 4, kWdmTag);
    DriverObject* leaking = mKernel.GetIo().LoadDriver(u"leaky", u"", LeakingEntry);
    DriverObject* clean = mKernel.GetIo().LoadDriver(u"clean", u"", CleanEntry);
    // The clean driver freed what it allocated, so its unload reports nothing.
    mKernel.GetIo().UnloadDriver(clean);
    EXPECT_TRUE(verifier.mMessages.empty());
    mKernel.GetIo().UnloadDriver(leaking);
    ASSERT_EQ(verifier.mMessages.size(), 1u);
    // The whole report is one message, with the New tag listed before the Wdm tag even though Wdm
    // was allocated first.
    EXPECT_EQ(verifier.mMessages[0], "pool leaked at unload of leaky: tag 'New ' 1 blocks 8 bytes; tag 'Wdm ' 1 blocks 16 bytes;");
    ExFreePool(mKernel, mine);
}

TEST_F(PoolTest, LookasideKeepsUpToItsDepthAndDeleteFreesThem)
{
    LookasideList list;
    // The list holds blocks of 672 bytes with the New tag, and keeps at most 2 freed blocks.
    ExInitializeNPagedLookasideList(mKernel, &list, nullptr, nullptr, 0, 672, kNewTag, 2);
    void* blocks[3];
    for (void*& block : blocks) {
        block = ExAllocateFromNPagedLookasideList(&list);
    }
    // Each block taken from the list while it is empty comes from the pool and counts as
    // outstanding.
    EXPECT_EQ(mPool.Usage(kNewTag).outstandingBlocks, 3u);
    for (void* block : blocks) {
        ExFreeToNPagedLookasideList(&list, block);
    }
    // The first two freed blocks are kept; the third goes back to the pool, so 2 stay outstanding.
    EXPECT_EQ(list.KeptBlocks(), 2u);
    EXPECT_EQ(mPool.Usage(kNewTag).outstandingBlocks, 2u);
    // The kept blocks come back last in, first out: blocks[0] and blocks[1] were kept, so
    // blocks[1] comes back.
    EXPECT_EQ(ExAllocateFromNPagedLookasideList(&list), blocks[1]) << "the last one kept comes back first";
    ExFreeToNPagedLookasideList(&list, blocks[1]);
    // Deleting the list returns its kept blocks to the pool, bringing the count to zero.
    ExDeleteNPagedLookasideList(&list);
    EXPECT_EQ(mPool.Usage(kNewTag).outstandingBlocks, 0u);
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, WritingPastANonPagedBlocksPagesFaults)
{
    auto* block = static_cast<volatile uint8_t*>(ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 100, kWdmTag));
    // A 100-byte non-paged block has a page to itself, and the byte one page past its start is not
    // accessible.
    EXPECT_DEATH(block[kPageSize] = 1, "");
    ExFreePool(mKernel, const_cast<uint8_t*>(block));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Detects AddressSanitizer under compilers that have __has_feature.
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Detects AddressSanitizer under compilers that define __SANITIZE_ADDRESS__ instead.
#define POOL_TEST_ASAN 1
#endif

#ifdef POOL_TEST_ASAN
TEST_F(PoolDeathTest, AddressSanitizerSeesAnOverrunAtTheBlocksExactEnd)
{
    auto* block = static_cast<volatile uint8_t*>(ExAllocatePoolWithTag(mKernel, PoolType::NonPaged, 100, kWdmTag));
    block[99] = 1;
    // The byte right after the requested 100 is poisoned, so an overrun is caught before it
    // reaches the page's end.
    EXPECT_DEATH(block[100] = 1, "use-after-poison|unknown-crash|buffer-overflow");
    ExFreePool(mKernel, const_cast<uint8_t*>(block));
}
#endif
