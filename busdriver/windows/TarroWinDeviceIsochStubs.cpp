// Placeholders for the isochronous operations until their own files take
// over: each does what the core's default does.
#include "busdriver/windows/TarroWinDevice.h"

namespace windows {

// Forwards unchanged to core::TarroBaseDevice, so the half is processed exactly as the base does
// it.
void TarroWinDevice::ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle)
{
    core::TarroBaseDevice::ProcessBuffer(half, rxStartCycle, txStartCycle);
}

// Each isochronous entry point below forwards its arguments unchanged to the matching
// core::TarroBaseDevice method and returns its result.
void TarroWinDevice::SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths)
{
    core::TarroBaseDevice::SubmitBuffers(half, rxCount, txCount, lengths);
}

uint32_t TarroWinDevice::CreateIsochStream(core::IsochStream& stream, core::StreamDirection direction)
{
    return core::TarroBaseDevice::CreateIsochStream(stream, direction);
}

void TarroWinDevice::ReleaseIsochStream(core::IsochStream& stream) { core::TarroBaseDevice::ReleaseIsochStream(stream); }

// Packet pages come from the base's allocator here, not from this device's contiguous blocks.
uint32_t TarroWinDevice::AllocatePacketPage(core::PacketPage& page, uint32_t size, core::PacketMemory which)
{
    return core::TarroBaseDevice::AllocatePacketPage(page, size, which);
}

void TarroWinDevice::FreePacketPage(core::PacketPage& page) { core::TarroBaseDevice::FreePacketPage(page); }

uint32_t TarroWinDevice::AllocateIsochResources(core::IsochStream stream, core::StreamDirection direction)
{
    return core::TarroBaseDevice::AllocateIsochResources(stream, direction);
}

uint32_t TarroWinDevice::StartIsochStreams() { return core::TarroBaseDevice::StartIsochStreams(); }
uint32_t TarroWinDevice::StopIsochStreams() { return core::TarroBaseDevice::StopIsochStreams(); }

uint32_t TarroWinDevice::FreeIsochResources(core::IsochStream stream, core::StreamDirection direction)
{
    return core::TarroBaseDevice::FreeIsochResources(stream, direction);
}

// Waiting for completions is left entirely to the base.
uint32_t TarroWinDevice::WaitForBufferCompletions() { return core::TarroBaseDevice::WaitForBufferCompletions(); }

// Nothing here allocates descriptor lists or MDL tables, so releasing them has nothing to do.
void TarroWinDevice::ReleaseIsochLists(IsochStreamResource&) {}

} // namespace windows
