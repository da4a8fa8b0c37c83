/*
 * Builds a master DMA channel over the physical device's bus. NewDmaChannel sends a
 * query-interface Plug and Play request to the physical device under the Port Class device to get
 * the standard bus interface, asks that interface for a DMA adapter, and wraps both in a
 * DmaChannel. The channel then holds the bus interface reference and the adapter. Its destructor
 * frees any common buffer, puts the adapter back and drops the bus reference, in that order.
 * AllocateBuffer and FreeBuffer manage the one common buffer, and SetBufferSize narrows the size
 * in use without changing the allocation.
 */
#include "platform/portcls/DmaChannel.h"

#include "platform/kernel/BusInterface.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/SystemRequest.h"
#include "platform/portcls/Faults.h"
#include "platform/portcls/PortClsDevice.h"
#include "platform/portcls/PortObjects.h"
#include "platform/portcls/RefCount.h"

#include <atomic>

namespace portcls {

namespace {

class DmaChannel final : public IDmaChannel {
public:
    DmaChannel(const kernel::BUS_INTERFACE_STANDARD& bus, kernel::DMA_ADAPTER* adapter, uint32_t maximum)
        : mBus(bus), mAdapter(adapter), mMaximum(maximum)
    {
        CountObject(1);
    }
    ~DmaChannel()
    {
        FreeBuffer();
        // This runs after FreeBuffer because freeing the common buffer goes through this same
        // adapter's operations.
        mAdapter->DmaOperations->PutDmaAdapter(mAdapter);
        // A bus interface may have no dereference routine, and then there is no reference to drop.
        if (mBus.InterfaceDereference != nullptr) {
            mBus.InterfaceDereference(mBus.Context);
        }
        CountObject(-1);
    }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDmaChannel) {
            *out = this;
            AddRef();
            return kernel::STATUS_SUCCESS;
        }
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    PORTCLS_REFCOUNT(delete this)
    NTSTATUS AllocateBuffer(uint32_t size, void*) override
    {
        // The channel refuses a second buffer while one is held, an empty size, any size over the
        // maximum, and any injected refused size. For example, with a maximum of 4096,
        // AllocateBuffer(8192) fails without reaching the adapter.
        if (mBuffer != nullptr || size == 0 || size > mMaximum || DmaBufferSizeFails(size)) {
            return kernel::STATUS_INSUFFICIENT_RESOURCES;
        }
        kernel::PHYSICAL_ADDRESS logical{};
        mBuffer = mAdapter->DmaOperations->AllocateCommonBuffer(mAdapter, size, &logical, false);
        if (mBuffer == nullptr) {
            return kernel::STATUS_INSUFFICIENT_RESOURCES;
        }
        mLogical = logical;
        // mAllocated keeps the size FreeBuffer must hand back, even after SetBufferSize has shrunk
        // mBufferSize.
        mAllocated = mBufferSize = size;
        return kernel::STATUS_SUCCESS;
    }
    void FreeBuffer() override
    {
        if (mBuffer != nullptr) {
            mAdapter->DmaOperations->FreeCommonBuffer(mAdapter, mAllocated, mLogical, mBuffer, false);
        }
        mBuffer = nullptr;
        mAllocated = mBufferSize = 0;
    }
    uint32_t TransferCount() override { return mMaximum; }
    uint32_t MaximumBufferSize() override { return mMaximum; }
    uint32_t AllocatedBufferSize() override { return mAllocated; }
    uint32_t BufferSize() override { return mBufferSize; }
    // The size is clamped to the allocation. With 4096 allocated, SetBufferSize(6000) gives 4096
    // and SetBufferSize(1024) gives 1024, while the allocation stays 4096.
    void SetBufferSize(uint32_t size) override { mBufferSize = size <= mAllocated ? size : mAllocated; }
    void* SystemAddress() override { return mBuffer; }

private:
    // This starts at one because the pointer NewDmaChannel hands back is the first reference.
    std::atomic<uint32_t> mRefs{1};
    kernel::BUS_INTERFACE_STANDARD mBus;
    kernel::DMA_ADAPTER* const mAdapter;
    const uint32_t mMaximum;
    void* mBuffer = nullptr;
    kernel::PHYSICAL_ADDRESS mLogical{};
    uint32_t mAllocated = 0;
    uint32_t mBufferSize = 0;
};

} // namespace

NTSTATUS NewDmaChannel(kernel::DeviceObject* portClsDevice, uint32_t maximumLength, bool dma32, bool dma64, IDmaChannel** channel)
{
    *channel = nullptr;
    PortClsDevice* device = PortClsDevice::Of(portClsDevice);
    if (device == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    kernel::Irp* irp = kernel::AllocateSystemRequest(device->Physical(), kernel::IRP_MJ_PNP, kernel::IRP_MN_QUERY_INTERFACE);
    if (irp == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    kernel::BUS_INTERFACE_STANDARD bus{};
    // Size and Version are set in both the record and the request, so the bus driver knows how
    // much of bus it may fill.
    bus.Size = sizeof bus;
    bus.Version = 1;
    auto& query = kernel::IoGetNextIrpStackLocation(irp)->Parameters.QueryInterface;
    query.InterfaceType = &kernel::GUID_BUS_INTERFACE_STANDARD;
    query.Size = sizeof bus;
    query.Version = 1;
    query.Interface = reinterpret_cast<kernel::INTERFACE*>(&bus);
    const NTSTATUS status = kernel::SendSystemRequest(device->Physical(), irp).Status;
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    if (bus.GetDmaAdapter == nullptr) {
        return kernel::STATUS_UNSUCCESSFUL;
    }
    kernel::DEVICE_DESCRIPTION description{};
    description.Version = DmaDescriptionVersion();
    description.Master = 1;
    description.Dma32BitAddresses = dma32 ? 1 : 0;
    description.Dma64BitAddresses = dma64 ? 1 : 0;
    description.InterfaceType = kernel::PNPBus;
    // maximumLength bounds the adapter's transfers and also becomes the channel's limit for
    // AllocateBuffer.
    description.MaximumLength = maximumLength;
    uint32_t mapRegisters = 0;
    kernel::DMA_ADAPTER* adapter = bus.GetDmaAdapter(bus.Context, &description, &mapRegisters);
    // Without an adapter no channel takes the bus reference, so it is dropped here.
    if (adapter == nullptr) {
        if (bus.InterfaceDereference != nullptr) {
            bus.InterfaceDereference(bus.Context);
        }
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    *channel = new DmaChannel(bus, adapter, maximumLength);
    return kernel::STATUS_SUCCESS;
}

} // namespace portcls
