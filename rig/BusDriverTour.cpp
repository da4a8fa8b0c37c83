/*
 * Exercises the simulated 1394 bus driver the way a client driver would. It builds a bus with a
 * main unit and an expansion unit, creates their unit devices, and sends request blocks in
 * IOCTL_1394_CLASS IRPs. Send is the single path for every request, and Register wraps one quadlet
 * read or write in an MDL tagged with the current generation. The tour reports each unit, listens
 * to one list of the main unit's record stream, checks that a bus reset runs the registered
 * notification once, and removes the devices before the bus driver goes out of scope.
 */
#include "rig/BusDriverTour.h"

#include "platform/ieee1394/BusDriver.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/NarrowText.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Wait.h"
#include "protocol/ControlWord.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <cstring>
#include <string>
#include <vector>

namespace rig {

namespace {

using namespace ieee1394;


// As a driver sends a request block and waits for it.
kernel::NTSTATUS Send(kernel::Kernel& kernel, kernel::DeviceObject* device, Irb& irb)
{
    // The notification event is signalled when the IRP completes, so a pending request can be
    // waited on.
    kernel::Event done(kernel, kernel::NotificationEvent, false);
    kernel::IO_STATUS_BLOCK status{};
    kernel::Irp* irp = kernel::IoBuildDeviceIoControlRequest(IOCTL_1394_CLASS, device, nullptr, 0, nullptr, 0, true, &done, &status);
    if (irp == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    // The request block travels in Argument1 of the next stack location, the place the bus driver
    // reads it from.
    kernel::IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &irb;
    kernel::NTSTATUS result = kernel::IoCallDriver(device, irp);
    // Only STATUS_PENDING needs the wait; any other result is already the final status.
    if (result == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
        result = status.Status;
    }
    return result;
}

Irb Request(IrbFunction function)
{
    Irb irb{};
    irb.FunctionNumber = function;
    return irb;
}

uint32_t Generation(kernel::Kernel& kernel, kernel::DeviceObject* device)
{
    // Send's status is ignored; because the block starts zeroed, a failed request reads as
    // generation 0 unless the driver filled it.
    Irb irb = Request(IrbFunction::GetGenerationCount);
    Send(kernel, device, irb);
    return irb.u.GetGenerationCount.GenerationCount;
}

uint32_t NodeNumber(kernel::Kernel& kernel, kernel::DeviceObject* device, uint32_t flags)
{
    Irb irb = Request(IrbFunction::GetNodeAddress);
    irb.u.GetNodeAddress.Flags = flags;
    Send(kernel, device, irb);
    // Only the low 6 bits of the node id, the node number, are returned.
    return irb.u.GetNodeAddress.Address.NodeId & 0x3F;
}

// One quadlet of a unit register, big-endian on the wire.
kernel::NTSTATUS Register(kernel::Kernel& kernel, kernel::DeviceObject* device, IrbFunction function, uint32_t offset, uint32_t& value)
{
    // For a write, wire carries value big-endian; for a read, the driver overwrites it.
    uint8_t wire[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    kernel::Mdl* mdl = kernel::IoAllocateMdl(kernel, wire, 4, false, false, nullptr);
    kernel::MmBuildMdlForNonPagedPool(mdl);
    Irb irb = Request(function);
    AsyncTransaction& t = function == IrbFunction::AsyncRead ? irb.u.AsyncRead : irb.u.AsyncWrite;
    // The generation is fetched by a separate request just before this one, so a reset between the
    // two leaves a stale generation in the transaction.
    t = AsyncTransaction{{{0}, uint16_t(protocol::kRegisterSpaceHigh), offset}, 4, 0, 0, Generation(kernel, device), mdl};
    const kernel::NTSTATUS status = Send(kernel, device, irb);
    kernel::IoFreeMdl(mdl);
    // Value is rebuilt from wire in both directions, so a read hands back the unit's quadlet in
    // host order.
    value = uint32_t(wire[0]) << 24 | uint32_t(wire[1]) << 16 | uint32_t(wire[2]) << 8 | wire[3];
    return status;
}

// The write's status is dropped; the register writes in the stream setup are not checked.
void WriteRegister(kernel::Kernel& kernel, kernel::DeviceObject* device, uint32_t offset, uint32_t value)
{
    Register(kernel, device, IrbFunction::AsyncWrite, offset, value);
}

int ReportUnit(std::FILE* out, kernel::Kernel& kernel, kernel::DeviceObject* device)
{
    const kernel::NTSTATUS reported = kernel.GetPnp().ReportRootDevice(device);
    // The state is read right after the report, before any function driver could be registered for
    // the device.
    const bool noDriver = kernel.GetPnp().StateOf(device) == kernel::PnpState::NoDriver;
    uint32_t version = 0;
    const kernel::NTSTATUS read = Register(kernel, device, IrbFunction::AsyncRead, protocol::kRegRegisterVersion, version);
    std::fprintf(out, "unit device %s: %s\n", kernel::Narrow(kernel.GetPnp().InstancePathOf(device)).c_str(),
                 noDriver ? "reported, no function driver registered for it yet" : "reported");
    std::fprintf(out, "  node %u (host node %u), generation %u, register version 0x%08X\n", NodeNumber(kernel, device, 0),
                 NodeNumber(kernel, device, kNodeAddressOfHost), Generation(kernel, device), version);
    // The unit passes only when the report succeeded and the read ended in exactly STATUS_SUCCESS.
    return kernel::NT_SUCCESS(reported) && read == kernel::STATUS_SUCCESS ? 0 : 1;
}

// Listens to the main unit's record stream for one list of packets.
int ListenToRecordStream(std::FILE* out, kernel::Kernel& kernel, sim::Bus& bus, kernel::DeviceObject* device)
{
    // One list of 80 packets, each slot 1220 bytes, which is also the bandwidth, the buffer size
    // and the largest frame asked for.
    constexpr uint32_t kPackets = 80;
    constexpr uint32_t kSlot = 1220;
    Irb channel = Request(IrbFunction::IsochAllocateChannel);
    channel.u.IsochAllocateChannel.RequestedChannel = kAnyChannel;
    Irb bandwidth = Request(IrbFunction::IsochAllocateBandwidth);
    bandwidth.u.IsochAllocateBandwidth = {kSlot, kSpeed400, 0};
    if (Send(kernel, device, channel) != kernel::STATUS_SUCCESS || Send(kernel, device, bandwidth) != kernel::STATUS_SUCCESS) {
        return 1;
    }
    Irb resources = Request(IrbFunction::IsochAllocateResources);
    resources.u.IsochAllocateResources = {kSpeed400, 0x61, channel.u.IsochAllocateChannel.Channel, kSlot, kPackets, kSlot, 0, 0};
    if (Send(kernel, device, resources) != kernel::STATUS_SUCCESS) {
        return 1;
    }
    const BusHandle resource = resources.u.IsochAllocateResources.ResourceHandle;

    // One contiguous buffer holds every slot, and each packet's MDL covers its own slice, so
    // packet i starts at byte i * kSlot.
    std::vector<uint8_t> slots(kPackets * kSlot);
    std::vector<kernel::Mdl*> mdls;
    std::vector<IsochDescriptor> descriptors(kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) {
        mdls.push_back(kernel::IoAllocateMdl(kernel, slots.data() + i * kSlot, kSlot, false, false, nullptr));
        kernel::MmBuildMdlForNonPagedPool(mdls.back());
        descriptors[i] = IsochDescriptor{};
        descriptors[i].Mdl = mdls.back();
        descriptors[i].Length = kSlot;
        descriptors[i].MaxBytesPerFrame = kSlot;
    }
    bool ended = false;
    // Only the last descriptor gets the callback, so ended turns true when the last packet of the
    // list is done.
    descriptors.back().Callback = [](void* context, void*) { *static_cast<bool*>(context) = true; };
    descriptors.back().Context1 = &ended;
    Irb attach = Request(IrbFunction::IsochAttachBuffers);
    attach.u.IsochAttachBuffers = {resource, kPackets, descriptors.data()};
    Send(kernel, device, attach);

    // The unit streams 10 inputs at 48 kHz on the channel.
    WriteRegister(kernel, device, protocol::kRegRecordIsoChannel, channel.u.IsochAllocateChannel.Channel);
    WriteRegister(kernel, device, protocol::kRegRateClock, protocol::RateClockValue(1, 48000));
    WriteRegister(kernel, device, protocol::kRegRateClass, protocol::RateClassValue(48000));
    WriteRegister(kernel, device, protocol::kRegInputMask, 0x303FF);
    WriteRegister(kernel, device, protocol::kRegControl, protocol::kControlStartStreaming);
    WriteRegister(kernel, device, protocol::kRegRecordEnable, 1);
    Irb listen = Request(IrbFunction::IsochListen);
    // The listen starts at the bus's current cycle time.
    listen.u.IsochListen = {resource, bus.CycleTime()};
    Send(kernel, device, listen);
    // RunUntil gives up after kPackets + 10; a stalled stream leaves ended false, and that fails
    // the step below.
    bus.Clock().RunUntil([&] { return ended; }, kPackets + 10);

    uint32_t shortest = UINT32_MAX, longest = 0;
    for (uint32_t i = 0; i < kPackets; ++i) {
        uint32_t header;
        // The quadlet at byte 4 of each slot is read in host order, and its upper 16 bits are
        // taken as the packet's length in bytes.
        std::memcpy(&header, slots.data() + i * kSlot + 4, 4);
        shortest = std::min(shortest, header >> 16);
        longest = std::max(longest, header >> 16);
    }
    uint32_t first;
    std::memcpy(&first, slots.data(), 4);
    // The low 13 bits of the first slot's first quadlet are printed as the cycle of the first
    // packet.
    std::fprintf(out, "  record stream on channel %u: %u packets in one list, the first in cycle %u, %u to %u bytes each\n",
                 channel.u.IsochAllocateChannel.Channel, kPackets, first & 0x1FFF, shortest, longest);

    // The unit's record enable is turned off before the isochronous stop and teardown are sent.
    WriteRegister(kernel, device, protocol::kRegRecordEnable, 0);
    Irb stop = Request(IrbFunction::IsochStop);
    stop.u.IsochStop = {resource, 0};
    Irb detach = Request(IrbFunction::IsochDetachBuffers);
    detach.u.IsochDetachBuffers = attach.u.IsochAttachBuffers;
    Irb freeResources = Request(IrbFunction::IsochFreeResources);
    freeResources.u.IsochFreeResources.ResourceHandle = resource;
    Irb freeChannel = Request(IrbFunction::IsochFreeChannel);
    freeChannel.u.IsochFreeChannel.Channel = channel.u.IsochAllocateChannel.Channel;
    Irb freeBandwidth = Request(IrbFunction::IsochFreeBandwidth);
    freeBandwidth.u.IsochFreeBandwidth.BandwidthHandle = bandwidth.u.IsochAllocateBandwidth.BandwidthHandle;
    int failed = 0;
    // Teardown goes in reverse of setup: stop, detach, free resources, channel, bandwidth. Every
    // block is sent even after one fails, and each failure sets the bit.
    for (Irb* irb : {&stop, &detach, &freeResources, &freeChannel, &freeBandwidth}) {
        failed |= Send(kernel, device, *irb) == kernel::STATUS_SUCCESS ? 0 : 1;
    }
    // The MDLs are freed only after the buffers have been detached.
    for (kernel::Mdl* mdl : mdls) {
        kernel::IoFreeMdl(mdl);
    }
    return failed | (ended ? 0 : 1);
}

int BusReset(std::FILE* out, kernel::Kernel& kernel, sim::Bus& bus, kernel::DeviceObject* device, const sim::Unit& unit)
{
    uint32_t resets = 0;
    Irb notify = Request(IrbFunction::BusResetNotification);
    // The registered callback counts its runs in resets through the context pointer.
    notify.u.BusResetNotification = {kRegisterNotification, [](void* context) { ++*static_cast<uint32_t*>(context); }, &resets};
    int failed = Send(kernel, device, notify) == kernel::STATUS_SUCCESS ? 0 : 1;
    bus.Reset({3, 0, 1}); // host, main unit, expansion unit
    std::fprintf(out, "bus reset: the notification ran %u time(s); generation %u, main unit now node %u\n", resets,
                 Generation(kernel, device), unit.NodeNumber().value_or(0xFFFF));
    notify.u.BusResetNotification.Flags = kDeregisterNotification;
    failed |= Send(kernel, device, notify) == kernel::STATUS_SUCCESS ? 0 : 1;
    // Exactly one run of the notification is expected for one reset.
    return failed | (resets == 1 ? 0 : 1);
}

} // namespace

int BusDriverTour(std::FILE* out)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    kernel::Kernel kernel(clock);
    sim::Unit main(sim::MainUnitIdentity(0x0001F20000000A01ull));
    sim::Unit expansion(sim::ExpansionUnitIdentity(0x0001F2010000002Aull));
    int failed = 0;
    {
        BusDriver busDriver(kernel, bus);
        bus.Attach(&main);
        main.ConnectBus(&bus);
        bus.Attach(&expansion);
        expansion.ConnectBus(&bus);
        std::fprintf(out, "1394 bus driver: host node %u, %zu nodes, generation %u\n", *bus.HostNodeNumber(), bus.NodeCount(),
                     bus.Generation());
        kernel::DeviceObject* mainDevice = busDriver.CreateUnitDevice(&main);
        kernel::DeviceObject* expansionDevice = busDriver.CreateUnitDevice(&expansion);
        failed |= ReportUnit(out, kernel, mainDevice);
        failed |= ListenToRecordStream(out, kernel, bus, mainDevice);
        failed |= ReportUnit(out, kernel, expansionDevice);
        failed |= BusReset(out, kernel, bus, mainDevice, main);
        for (kernel::DeviceObject* device : {mainDevice, expansionDevice}) {
            kernel.GetPnp().Remove(device);
        }
        // The units are disconnected from the bus before the bus driver is destroyed at the end of
        // the block.
        main.ConnectBus(nullptr);
        expansion.ConnectBus(nullptr);
    }
    return failed;
}

} // namespace rig
