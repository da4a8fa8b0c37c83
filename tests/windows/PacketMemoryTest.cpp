// Packet memory: two contiguous blocks handed out page by page, kept across
// a stop and a start, and the packet slots carved from them.
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Memory.h"

#include <gtest/gtest.h>

namespace {

using core::PacketMemory;
using core::PacketPage;
using windows::TarroWinDevice;
using wintest::TestVexaDevice;
using wintest::WinMachine;

// Page size used by the tests. Seventy such pages use up a whole block: after them, not even one
// byte is granted.
constexpr uint32_t kPage = 16384;
constexpr uint32_t kPages = 70;

TEST(PacketMemory, PagesComeInOrderUntilTheBlockEnds)
{
    // Both the Input block and the Output block are checked the same way, each on a fresh machine.
    for (PacketMemory which : {PacketMemory::Input, PacketMemory::Output}) {
        WinMachine m;
        TestVexaDevice& d = m.Device();
        // 0 means success. 99 is the failure code seen below.
        ASSERT_EQ(d.AllocatePacketMemory(), 0u);
        uint8_t* const block = d.PacketMemory(which);
        ASSERT_NE(block, nullptr);
        // The high 32 bits of the address are zero.
        EXPECT_EQ(uintptr_t(block) >> 32, 0u); // below 4 GB
        for (uint32_t i = 0; i < kPages; ++i) {
            PacketPage page{};
            ASSERT_EQ(d.AllocatePacketPage(page, kPage, which), 0u) << i;
            // Pages are carved in order: page i starts at block + i * kPage, and its handle is the
            // same address.
            EXPECT_EQ(page.mAddress, block + i * kPage);
            EXPECT_EQ(page.mHandle, page.mAddress);
        }
        // Nothing past the end, and a smaller page does not fit either.
        for (uint32_t size : {kPage, 1u}) {
            // The page starts with non-null fields, so a refusal is seen to clear both of them.
            PacketPage page{reinterpret_cast<void*>(1), reinterpret_cast<uint8_t*>(1)};
            EXPECT_EQ(d.AllocatePacketPage(page, size, which), 99u);
            EXPECT_EQ(page.mAddress, nullptr);
            EXPECT_EQ(page.mHandle, nullptr);
        }
        // FreePacketPage clears the caller's page record. The block itself goes back only through
        // FreePacketMemory.
        PacketPage page{block, block};
        d.FreePacketPage(page);
        EXPECT_EQ(page.mAddress, nullptr);
        d.FreePacketMemory();
    }
}

TEST(PacketMemory, KeptAcrossAStartAndGivenBackAtRemoval)
{
    WinMachine m;
    TestVexaDevice& d = m.Device();
    kernel::MemoryManager& memory = m.mKernel.GetMemory();
    // A baseline count: the two blocks, Input and Output, add exactly 2 to it.
    const size_t before = memory.OutstandingContiguous();
    ASSERT_EQ(d.AllocatePacketMemory(), 0u);
    EXPECT_EQ(memory.OutstandingContiguous(), before + 2);
    uint8_t* const input = d.PacketMemory(PacketMemory::Input);
    PacketPage page{};
    d.AllocatePacketPage(page, kPage, PacketMemory::Input);

    // A second start uses the same blocks from their start.
    ASSERT_EQ(d.AllocatePacketMemory(), 0u);
    EXPECT_EQ(memory.OutstandingContiguous(), before + 2);
    EXPECT_EQ(d.PacketMemory(PacketMemory::Input), input);
    d.AllocatePacketPage(page, kPage, PacketMemory::Input);
    EXPECT_EQ(page.mAddress, input);

    d.FreePacketMemory();
    EXPECT_EQ(memory.OutstandingContiguous(), before);
    // Once the blocks are freed, no page is granted.
    EXPECT_EQ(d.AllocatePacketPage(page, kPage, PacketMemory::Input), 99u);
}

TEST(PacketMemory, WithoutItsBlockNoPageIsGranted)
{
    WinMachine m;
    TestVexaDevice& d = m.Device();
    // Refusing contiguous memory makes AllocatePacketMemory return 99. Allowing it again
    // afterwards does not help, because no block was obtained to carve from.
    m.mKernel.GetMemory().FailContiguousAllocations(true);
    EXPECT_EQ(d.AllocatePacketMemory(), 99u);
    m.mKernel.GetMemory().FailContiguousAllocations(false);
    PacketPage page{};
    EXPECT_EQ(d.AllocatePacketPage(page, kPage, PacketMemory::Output), 99u);
    EXPECT_EQ(page.mAddress, nullptr);
    // FreePacketMemory is also called when no block was obtained.
    d.FreePacketMemory();
}

TEST(PacketMemory, SlotsLieInTheBlocksAndNeverCrossA4096ByteBoundary)
{
    WinMachine m;
    TestVexaDevice& d = m.StartedDevice();
    d.PrepareStreams();
    struct Direction {
        bool receive;
        uint32_t bytes;
    };
    // Receive slots are 1220 bytes and transmit slots are 1088 bytes, with 412 slots in each of
    // the two halves.
    for (const Direction& dir : {Direction{true, 1220}, Direction{false, 1088}}) {
        const uint8_t* block = d.PacketMemory(dir.receive ? PacketMemory::Input : PacketMemory::Output);
        for (uint32_t half = 0; half < 2; ++half) {
            uint8_t* const* slots = dir.receive ? d.ReceiveSlots(half) : d.TransmitSlots(half);
            for (uint32_t j = 0; j < 412; ++j) {
                ASSERT_NE(slots[j], nullptr);
                const uintptr_t start = uintptr_t(slots[j] - block);
                EXPECT_LE(start + dir.bytes, TarroWinDevice::kPacketMemoryBytes);
                // The first and last byte must lie in the same 4096-byte span. For example, a
                // 1220-byte slot starting at 4000 ends at 5219 and would fail this check.
                EXPECT_EQ(start / 4096, (start + dir.bytes - 1) / 4096) << half << " " << j;
            }
        }
    }
    d.ReleaseStreams();
}

} // namespace
