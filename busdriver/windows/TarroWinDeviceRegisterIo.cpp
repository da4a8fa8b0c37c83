// Register I/O and the bus position. Every request goes to the lower device
// as an asynchronous-transaction request block: offset high 0xFFFF, offset
// low the register offset, the data behind an MDL, the current generation.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/windows/AsyncWriteRequest.h"
#include "busdriver/windows/BusRequest.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/ieee1394/BusStatus.h"
#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Pool.h"

#include <algorithm>
#include <cstring>

namespace windows {

namespace {

// Upper 16 bits of the 48-bit destination offset; the lower 32 bits are mRegBaseAddress plus the
// register offset.
constexpr uint16_t kRegisterOffsetHigh = 0xFFFF;
// Keeps the low six bits of a node ID, the node number without the bus number.
constexpr uint32_t kNodeNumberMask = 0x3F;

// Rewrites a host-order word in bus order in its own storage, so an MDL already over that word
// sends it in bus order.
void SwapInPlace(uint32_t* word)
{
    uint8_t wire[4];
    core::StoreBusQuadlet(wire, *word);
    std::memcpy(word, wire, sizeof wire);
}

} // namespace

// A device-gone status marks the unit unreachable, so later register calls return at their
// IsUnitReachable check without reaching the bus.
void TarroWinDevice::NoteRequestStatus(kernel::NTSTATUS status)
{
    if (status == ieee1394::STATUS_DEVICE_GONE) {
        SetUnitUnreachable();
    }
}

// Without a lower device this fails with STATUS_NO_SUCH_DEVICE. Every bus status passes through
// NoteRequestStatus, so any request can mark the unit unreachable.
kernel::NTSTATUS TarroWinDevice::SendToUnit(ieee1394::Irb& irb)
{
    kernel::DeviceObject* lower = GetLowerDevice();
    if (lower == nullptr) {
        return kernel::STATUS_NO_SUCH_DEVICE;
    }
    const kernel::NTSTATUS status = SendBusRequest(lower, irb);
    NoteRequestStatus(status);
    return status;
}

// Three queries in order: the generation, the host's node, then the unit's node. The unit is
// marked reachable as soon as the generation is read. A failure later on leaves the fields already
// read updated and returns failed.
uint32_t TarroWinDevice::ExtractNodeAndGenerationIDs()
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::GetGenerationCount;
    if (!kernel::NT_SUCCESS(SendToUnit(irb))) {
        return core::kResultFailed;
    }
    mUnitReachable.store(1, std::memory_order_release);
    // Stamped by FillTransaction into every transaction that follows.
    mGenerationNumber = irb.u.GetGenerationCount.GenerationCount;

    irb = {};
    irb.FunctionNumber = ieee1394::IrbFunction::GetNodeAddress;
    irb.u.GetNodeAddress.Flags = ieee1394::kNodeAddressOfHost;
    if (!kernel::NT_SUCCESS(SendToUnit(irb))) {
        return core::kResultFailed;
    }
    // The host's own node number, requested with the host flag; the next query, without it, gives
    // the unit's.
    mlocalNodeNum = irb.u.GetNodeAddress.Address.NodeId & kNodeNumberMask;

    irb = {};
    irb.FunctionNumber = ieee1394::IrbFunction::GetNodeAddress;
    irb.u.GetNodeAddress.Flags = 0;
    if (!kernel::NT_SUCCESS(SendToUnit(irb))) {
        return core::kResultFailed;
    }
    mNodeNum = irb.u.GetNodeAddress.Address.NodeId & kNodeNumberMask;

    LogLabelValue("ExtractNodeAndGenerationIDs       tarroNodeNum           ", mNodeNum);
    LogLabelValue("ExtractNodeAndGenerationIDs       generationNumber       ", mGenerationNumber);
    LogLabelValue("ExtractNodeAndGenerationIDs       localNodeNum           ", mlocalNodeNum);
    return core::kResultOk;
}

// Builds a read or write of length bytes at register offset. The transaction is tied to the last
// generation read by ExtractNodeAndGenerationIDs.
void TarroWinDevice::FillTransaction(ieee1394::Irb& irb, bool write, uint32_t offset, uint32_t length,
                                     kernel::Mdl* mdl) const
{
    irb.FunctionNumber = write ? ieee1394::IrbFunction::AsyncWrite : ieee1394::IrbFunction::AsyncRead;
    irb.Flags = 0;
    ieee1394::AsyncTransaction& transaction = write ? irb.u.AsyncWrite : irb.u.AsyncRead;
    transaction.DestinationAddress.OffsetHigh = kRegisterOffsetHigh;
    transaction.DestinationAddress.OffsetLow = mRegBaseAddress + offset;
    transaction.NumberOfBytes = length;
    transaction.BlockSize = 0;
    transaction.Flags = 0;
    transaction.Generation = mGenerationNumber;
    transaction.Mdl = mdl;
}

// Synchronous: the MDL describes the caller's buffer only while the request runs and is freed as
// soon as SendToUnit returns. MmBuildMdlForNonPagedPool treats that buffer as resident memory.
bool TarroWinDevice::TransferNow(bool write, uint32_t offset, uint8_t* data, uint32_t length)
{
    kernel::Mdl* mdl = kernel::IoAllocateMdl(mKernel, data, length, false, false, nullptr);
    if (mdl == nullptr) {
        return false;
    }
    kernel::MmBuildMdlForNonPagedPool(mdl);
    ieee1394::Irb irb{};
    FillTransaction(irb, write, offset, length, mdl);
    const kernel::NTSTATUS status = SendToUnit(irb);
    kernel::IoFreeMdl(mdl);
    return kernel::NT_SUCCESS(status);
}

// Returns 0 when the unit is unreachable or the read fails, which looks the same as a register
// that reads 0.
uint32_t TarroWinDevice::ReadQuadlet(core::RequestHandle, uint32_t offset)
{
    if (!IsUnitReachable()) {
        return 0;
    }
    uint8_t wire[4] = {};
    if (!TransferNow(false, offset, wire, sizeof wire)) {
        return 0;
    }
    // The four bytes arrive in bus order and are turned into a host value.
    return core::LoadBusQuadlet(wire);
}

void TarroWinDevice::WriteQuadlet(core::RequestHandle, uint32_t offset, uint32_t value)
{
    if (!IsUnitReachable()) {
        return;
    }
    uint8_t wire[4];
    core::StoreBusQuadlet(wire, value);
    TransferNow(true, offset, wire, sizeof wire);
}

// Largest single write the host controller accepts, or 0 when the query fails.
uint32_t TarroWinDevice::MaxAsyncWriteBytes()
{
    ieee1394::HostCapabilities capabilities{};
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::GetLocalHostInfo;
    irb.u.GetLocalHostInfo.Level = ieee1394::kHostInfoCapabilities;
    irb.u.GetLocalHostInfo.Information = &capabilities;
    if (!kernel::NT_SUCCESS(SendToUnit(irb))) {
        return 0;
    }
    return capabilities.MaxAsyncWriteRequest;
}

// Writes in chunks of at most MaxAsyncWriteBytes. For example, with length 5000 and a limit of
// 2048, it writes 2048, 2048 and 904 bytes at offsets +0, +2048 and +4096. It stops at the first
// failed chunk, and the chunks already sent stay written.
uint32_t TarroWinDevice::WriteBlock(core::RequestHandle, uint32_t offset, const uint8_t* data, uint32_t length)
{
    if (!IsUnitReachable()) {
        return core::kResultFailed;
    }
    const uint32_t most = MaxAsyncWriteBytes();
    if (most == 0) {
        return core::kResultFailed;
    }
    for (uint32_t done = 0; done < length;) {
        const uint32_t part = std::min(most, length - done);
        if (!TransferNow(true, offset + done, const_cast<uint8_t*>(data) + done, part)) {
            return core::kResultFailed;
        }
        done += part;
    }
    return core::kResultOk;
}

uint32_t TarroWinDevice::WriteQuadletAsync(core::RequestHandle, uint32_t offset, uint32_t* value,
                                           core::WriteCompletion completion, void* context)
{
    // The caller's word is passed as swapWord, so it is turned to bus order in place just before
    // sending. Once this returns, *value no longer holds the caller's host-order value.
    return WriteAsync(offset, reinterpret_cast<uint8_t*>(value), sizeof *value, completion, context, value);
}

uint32_t TarroWinDevice::WriteBlockAsync(core::RequestHandle, uint32_t offset, const uint8_t* data, uint32_t length,
                                         core::WriteCompletion completion, void* context)
{
    // Block data goes out as it stands, with no byte swap.
    return WriteAsync(offset, const_cast<uint8_t*>(data), length, completion, context, nullptr);
}

// Without a completion, the write is sent synchronously, its status is ignored and OK is returned.
// With one, every piece the asynchronous request needs is allocated first; if any of them fails,
// all the others are freed and kResultNoMemory is returned.
uint32_t TarroWinDevice::WriteAsync(uint32_t offset, uint8_t* data, uint32_t length, core::WriteCompletion completion,
                                    void* context, uint32_t* swapWord)
{
    kernel::DeviceObject* lower = GetLowerDevice();
    if (!IsUnitReachable() || lower == nullptr) {
        return core::kResultFailed;
    }

    if (completion == nullptr) {
        kernel::Mdl* mdl = kernel::IoAllocateMdl(mKernel, data, length, false, false, nullptr);
        if (mdl == nullptr) {
            return core::kResultNoMemory;
        }
        kernel::MmBuildMdlForNonPagedPool(mdl);
        ieee1394::Irb irb{};
        FillTransaction(irb, true, offset, length, mdl);
        if (swapWord != nullptr) {
            SwapInPlace(swapWord);
        }
        SendToUnit(irb);
        kernel::IoFreeMdl(mdl);
        return core::kResultOk;
    }

    kernel::Pool& pool = mKernel.GetPool();
    auto* request = static_cast<AsyncRequestContext*>(
        pool.Allocate(kernel::PoolType::NonPaged, sizeof(AsyncRequestContext), kDriverPoolTag, true));
    auto* irb = static_cast<ieee1394::Irb*>(pool.Allocate(kernel::PoolType::NonPaged, sizeof(ieee1394::Irb), kDriverPoolTag, true));
    auto* holder = static_cast<MdlHolder*>(pool.Allocate(kernel::PoolType::NonPaged, sizeof(MdlHolder), kDriverPoolTag, true));
    kernel::Mdl* mdl = kernel::IoAllocateMdl(mKernel, data, length, false, false, nullptr);
    // Built only once the request block exists; the completion gets the context block.
    kernel::Irp* irp = irb != nullptr ? BuildBusRequest(lower, *irb, AsyncWriteCompletion, request) : nullptr;
    if (request == nullptr || irb == nullptr || holder == nullptr || mdl == nullptr || irp == nullptr) {
        if (irp != nullptr) {
            kernel::IoFreeIrp(irp);
        }
        if (mdl != nullptr) {
            kernel::IoFreeMdl(mdl);
        }
        for (void* block : {static_cast<void*>(holder), static_cast<void*>(irb), static_cast<void*>(request)}) {
            if (block != nullptr) {
                pool.Free(block);
            }
        }
        return core::kResultNoMemory;
    }

    kernel::MmBuildMdlForNonPagedPool(mdl);
    *holder = {mdl, 1};
    *request = {this, irb, holder, completion, context};
    FillTransaction(*irb, true, offset, length, mdl);

    // Taken before the request goes down; AsyncWriteCompletion releases it as its final step.
    mFunctionalDevice.IncrementOutstandingRequests();
    if (swapWord != nullptr) {
        // Swapped only after everything is allocated, so a request that fails to allocate leaves
        // the caller's word in host order.
        SwapInPlace(swapWord);
    }
    // Whatever the status, the request ends through AsyncWriteCompletion.
    kernel::IoCallDriver(lower, irp);
    return core::kResultOk;
}

// Runs once per asynchronous write. It records the status, calls the caller's completion, then
// frees the MDL, holder, request block, context and IRP. It releases the device's outstanding
// request last.
kernel::NTSTATUS TarroWinDevice::AsyncWriteCompletion(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    auto* request = static_cast<AsyncRequestContext*>(context);
    TarroWinDevice& device = *request->mDevice;
    const kernel::NTSTATUS status = irp->IoStatus.Status;
    device.NoteRequestStatus(status);
    // The caller's completion runs while the data's MDL and all request blocks still exist.
    request->mCompletion(request->mContext, uint32_t(status));

    kernel::Pool& pool = device.mKernel.GetPool();
    if (request->mMdlHolder->mOwned != 0) {
        kernel::IoFreeMdl(request->mMdlHolder->mMdl);
    }
    pool.Free(request->mMdlHolder);
    pool.Free(request->mIrb);
    pool.Free(request);
    kernel::IoFreeIrp(irp);
    // Last: once the count drops, removal may go on and free the device.
    device.mFunctionalDevice.DecrementOutstandingRequests();
    // The request was this driver's and is gone; its completion ends here.
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace windows
