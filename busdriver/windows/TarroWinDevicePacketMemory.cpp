// Packet memory: per direction one block of contiguous, non-cached memory
// below 4 GB, handed out page by page to the core, which carves the packet
// slots from the pages. The blocks live from the functional device's first
// start to its removal; a page goes back only with its whole block.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Memory.h"

namespace windows {

namespace {

uint8_t* AllocateBlock(kernel::Kernel& kernel)
{
    return static_cast<uint8_t*>(kernel::MmAllocateContiguousMemorySpecifyCache(
        kernel, TarroWinDevice::kPacketMemoryBytes, kernel::PHYSICAL_ADDRESS{0}, kernel::PHYSICAL_ADDRESS{0xFFFFFFFF},
        kernel::PHYSICAL_ADDRESS{0}, kernel::MmNonCached));
}

} // namespace

uint32_t TarroWinDevice::AllocatePacketMemory()
{
    // A block kept from an earlier start is used again, from its start.
    if (mPacketMemoryIn == nullptr) {
        mPacketMemoryIn = AllocateBlock(mKernel);
    }
    if (mPacketMemoryOut == nullptr) {
        mPacketMemoryOut = AllocateBlock(mKernel);
    }
    mPageCursorIn = mPacketMemoryIn;
    mPageCursorOut = mPacketMemoryOut;
    return mPacketMemoryIn != nullptr && mPacketMemoryOut != nullptr ? core::kResultOk : core::kResultFailed;
}

void TarroWinDevice::FreePacketMemory()
{
    for (uint8_t** block : {&mPacketMemoryIn, &mPacketMemoryOut}) {
        if (*block != nullptr) {
            kernel::MmFreeContiguousMemory(mKernel, *block);
            *block = nullptr;
        }
    }
    mPageCursorIn = nullptr;
    mPageCursorOut = nullptr;
}

uint32_t TarroWinDevice::AllocatePacketPage(core::PacketPage& page, uint32_t size, core::PacketMemory which)
{
    const bool input = which == core::PacketMemory::Input;
    uint8_t* const block = input ? mPacketMemoryIn : mPacketMemoryOut;
    uint8_t*& cursor = input ? mPageCursorIn : mPageCursorOut;
    page = {};
    if (block == nullptr || size > kPacketMemoryBytes - uint32_t(cursor - block)) {
        return core::kResultFailed;
    }
    page = {cursor, cursor};
    cursor += size;
    return core::kResultOk;
}

void TarroWinDevice::FreePacketPage(core::PacketPage& page) { page = {}; }

} // namespace windows
