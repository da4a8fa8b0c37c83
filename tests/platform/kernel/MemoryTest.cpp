/*
 * Tests mapping locked pages described by an MDL into a simulated process's address space, and the
 * kernel's checks around that. Each test allocates pool, wraps it in an MDL, maps it under a
 * ProcessScope, then unmaps, frees the MDL and frees the pool, in that order. The tests also cover
 * verifier reports for wrong-process unmaps and for mappings left when a process ends, injected
 * failures for system and contiguous mappings, and a fault on reading through a mapping after it
 * is removed.
 */
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Memory.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/ProcessTable.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kernel;

namespace {

// Pool tag charged for every block these tests allocate.
constexpr PoolTag kWdm = PoolTagOf("Wdm ");

class MemoryTest : public ::testing::Test {
protected:
    // Maps `mdl` into `process` as a driver does while serving its request.
    uint8_t* MapInto(Process* process, Mdl* mdl)
    {
        // Makes the process current for the call; without it the map returns null, as the
        // no-process case below shows.
        ProcessScope scope(process);
        return static_cast<uint8_t*>(MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, false, NormalPagePriority));
    }
    void UnmapIn(Process* process, uint8_t* user, Mdl* mdl)
    {
        ProcessScope scope(process);
        MmUnmapLockedPages(user, mdl);
    }

    sim::VirtualClock mClock;
    Kernel mKernel{mClock};
};

} // namespace

TEST_F(MemoryTest, UserMappingIsASecondMappingOfTheSamePages)
{
    struct Case {
        bool is32Bit;
        size_t bytes;
        size_t offset; // of the buffer within its block
    };
    // The last case puts 100 bytes at offset 4090, so the buffer starts 6 bytes before the 4096
    // mark and runs past it.
    const Case cases[] = {{false, 8192, 0}, {true, 8192, 0}, {false, 1, 0}, {true, 100, 4090}};
    for (const Case& c : cases) {
        Process* process = mKernel.GetProcesses().Create(c.is32Bit);
        auto* block = static_cast<uint8_t*>(ExAllocatePoolZero(mKernel, PoolType::NonPaged, c.offset + c.bytes, kWdm));
        Mdl* mdl = IoAllocateMdl(mKernel, block + c.offset, uint32_t(c.bytes), false, false, nullptr);
        MmBuildMdlForNonPagedPool(mdl);
        uint8_t* user = MapInto(process, mdl);
        ASSERT_NE(user, nullptr);
        // The user address is a second mapping, so it differs from the kernel address even though
        // it shows the same bytes.
        EXPECT_NE(user, block + c.offset);
        // Only the page number changes: the offset within the page is kept, e.g. a buffer at page
        // offset 4090 maps to a user address with the same low bits.
        EXPECT_EQ(uintptr_t(user) % kPageSize, (uintptr_t(block) + c.offset) % kPageSize);
        if (c.is32Bit) {
            // For a 32-bit process the whole mapped range must end below 4 GiB.
            EXPECT_LT(uint64_t(uintptr_t(user)) + c.bytes, uint64_t(1) << 32);
        }
        // A write through either address is visible through the other, which proves both see the
        // same pages.
        block[c.offset] = 0x42;
        EXPECT_EQ(user[0], 0x42);
        user[c.bytes - 1] = 0x24;
        EXPECT_EQ(block[c.offset + c.bytes - 1], 0x24);
        // Unmap before freeing the MDL and the block, and end the process last, so nothing is left
        // mapped.
        UnmapIn(process, user, mdl);
        IoFreeMdl(mdl);
        ExFreePool(mKernel, block);
        mKernel.GetProcesses().End(process);
    }
}

TEST_F(MemoryTest, OnlyTheOwningProcessUnmaps)
{
    kerneltest::VerifierCapture verifier;
    Process* owner = mKernel.GetProcesses().Create();
    Process* other = mKernel.GetProcesses().Create();
    void* block = ExAllocatePoolZero(mKernel, PoolType::NonPaged, 64, kWdm);
    Mdl* mdl = IoAllocateMdl(mKernel, block, 64, false, false, nullptr);
    MmBuildMdlForNonPagedPool(mdl);
    uint8_t* user = MapInto(owner, mdl);
    // An unmap run in a process that does not own the mapping is reported and does nothing; the
    // owner still has its one mapping.
    UnmapIn(other, user, mdl);
    EXPECT_TRUE(verifier.Saw("not in the current process"));
    EXPECT_EQ(owner->MappingCount(), 1u);
    UnmapIn(owner, user, mdl);
    EXPECT_EQ(owner->MappingCount(), 0u);
    IoFreeMdl(mdl);
    ExFreePool(mKernel, block);
}

TEST_F(MemoryTest, MappingNeedsAProcessAndMappableMemory)
{
    void* block = ExAllocatePoolZero(mKernel, PoolType::NonPaged, 64, kWdm);
    Mdl* mdl = IoAllocateMdl(mKernel, block, 64, false, false, nullptr);
    // No ProcessScope is active here, so there is no process to map into.
    EXPECT_EQ(MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, false, NormalPagePriority), nullptr) << "no process";
    Process* process = mKernel.GetProcesses().Create();
    void* paged = ExAllocatePoolZero(mKernel, PoolType::Paged, 64, kWdm);
    Mdl* pagedMdl = IoAllocateMdl(mKernel, paged, 64, false, false, nullptr);
    // An MDL over paged pool cannot be mapped into a process.
    EXPECT_EQ(MapInto(process, pagedMdl), nullptr) << "not the memory file's pages";
    IoFreeMdl(pagedMdl);
    IoFreeMdl(mdl);
    ExFreePool(mKernel, paged);
    ExFreePool(mKernel, block);
}

TEST_F(MemoryTest, ProcessEndTakesAwayMappingsLeftAndSaysSo)
{
    kerneltest::VerifierCapture verifier;
    Process* process = mKernel.GetProcesses().Create();
    void* block = ExAllocatePoolZero(mKernel, PoolType::NonPaged, 64, kWdm);
    Mdl* mdl = IoAllocateMdl(mKernel, block, 64, false, false, nullptr);
    MapInto(process, mdl);
    // Ending the process with the mapping still in place removes it and reports how many were
    // left.
    mKernel.GetProcesses().End(process);
    EXPECT_TRUE(verifier.Saw("ended with 1 mappings of locked pages"));
    IoFreeMdl(mdl);
    ExFreePool(mKernel, block);
}

TEST_F(MemoryTest, SystemAddressCanBeMadeToFail)
{
    uint8_t buffer[32];
    Mdl* plain = IoAllocateMdl(mKernel, buffer, sizeof buffer, false, false, nullptr);
    Mdl* nonPaged = IoAllocateMdl(mKernel, buffer, sizeof buffer, false, false, nullptr);
    MmBuildMdlForNonPagedPool(nonPaged);
    // From here on, MDLs that would need a new system mapping fail.
    mKernel.GetMemory().FailSystemMappings(true);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(plain, NormalPagePriority), nullptr);
    // The MDL built for non-paged pool already has its system address, so it still returns the
    // buffer.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(nonPaged, NormalPagePriority), buffer) << "non-paged memory needs no mapping";
    mKernel.GetMemory().FailSystemMappings(false);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(plain, NormalPagePriority), buffer);
    EXPECT_EQ(MmGetMdlByteCount(plain), 32u);
    IoFreeMdl(plain);
    IoFreeMdl(nonPaged);
}

TEST_F(MemoryTest, ContiguousMemoryLiesBelowTheLimit)
{
    // The highest allowed physical address is 0xFFFFFFFF and the boundary is 0.
    const PHYSICAL_ADDRESS low{0}, high{0xFFFFFFFF}, boundary{0};
    auto* block = static_cast<uint8_t*>(MmAllocateContiguousMemorySpecifyCache(mKernel, 0x118000, low, high, boundary, MmNonCached));
    ASSERT_NE(block, nullptr);
    // The block's physical end, start + 0x118000 bytes, must not pass 4 GiB.
    EXPECT_LE(MmGetPhysicalAddress(block).QuadPart + 0x118000, uint64_t(1) << 32);
    EXPECT_EQ(uintptr_t(block) % kPageSize, 0u);
    // Touching the last byte, 0x117FFF, shows that the whole length is usable.
    block[0x117FFF] = 1;
    mKernel.GetMemory().FailContiguousAllocations(true);
    EXPECT_EQ(MmAllocateContiguousMemorySpecifyCache(mKernel, 4096, low, high, boundary, MmNonCached), nullptr);
    // Injected failures do not stop an earlier block from being freed, and after this free the
    // count of outstanding contiguous blocks is zero.
    MmFreeContiguousMemory(mKernel, block);
    EXPECT_EQ(mKernel.GetMemory().OutstandingContiguous(), 0u);
}

using MemoryDeathTest = MemoryTest;

TEST_F(MemoryDeathTest, ReadingThroughAnUnmappedUserMappingFaults)
{
    Process* process = mKernel.GetProcesses().Create();
    void* block = ExAllocatePoolZero(mKernel, PoolType::NonPaged, 8192, kWdm);
    Mdl* mdl = IoAllocateMdl(mKernel, block, 8192, false, false, nullptr);
    MmBuildMdlForNonPagedPool(mdl);
    // volatile keeps the reads below as real memory reads.
    volatile uint8_t* user = MapInto(process, mdl);
    // The block was zero-filled, so the last byte of the 8192 reads 0 through the user mapping.
    EXPECT_EQ(user[8191], 0);
    UnmapIn(process, const_cast<uint8_t*>(user), mdl);
    // After the unmap, the same user address no longer points at memory, so reading it kills the
    // process.
    EXPECT_DEATH((void)user[0], "");
    IoFreeMdl(mdl);
    ExFreePool(mKernel, block);
}
