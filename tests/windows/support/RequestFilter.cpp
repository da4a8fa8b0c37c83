/*
 * Puts a test filter device between the Windows layer and the unit's device. Dispatch forwards
 * every request to the unit device. Along the way it notes each 1394 class request block in mSeen
 * and attaches Answered as a completion routine. On the way back, Answered lets an answer
 * registered by a test rewrite the block and the status. The device extension holds only a pointer
 * back to this object, which is how the static routines find it. The constructor loads the driver
 * before creating the device, and the destructor deletes the device before unloading the driver.
 */
#include "tests/windows/support/RequestFilter.h"

#include "busdriver/core/BusQuadlet.h"
#include "platform/ieee1394/IsochDescriptor.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"

namespace wintest {

namespace {

// The extension is exactly sizeof(RequestFilter*) bytes. It returns a reference so the constructor
// can store `this` and Dispatch can read it.
RequestFilter*& FilterOf(kernel::DeviceObject* device) { return *static_cast<RequestFilter**>(device->DeviceExtension); }

// Nothing happens at driver entry, because the constructor fills the dispatch table and creates
// the device itself.
kernel::NTSTATUS FilterEntry(kernel::DriverObject*, const std::u16string&) { return kernel::STATUS_SUCCESS; }

} // namespace

RequestFilter::RequestFilter(kernel::Kernel& kernel, kernel::DeviceObject* unitDevice)
    : mKernel(kernel), mUnitDevice(unitDevice)
{
    mDriver = kernel.GetIo().LoadDriver(u"vexafilter", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexafilter",
                                        FilterEntry);
    // Every major function is routed to Dispatch, so requests other than 1394 ones are forwarded
    // too, not dropped.
    for (auto& entry : mDriver->MajorFunction) {
        entry = &RequestFilter::Dispatch;
    }
    kernel::DriverScope scope(mDriver);
    kernel::IoCreateDevice(mDriver, sizeof(RequestFilter*), u"", kernel::FILE_DEVICE_UNKNOWN, 0, false, &mDevice);
    FilterOf(mDevice) = this;
    // This is one more stack location than the unit device, because each request passes through
    // this device before entering the unit's stack.
    mDevice->StackSize = int8_t(unitDevice->StackSize + 1);
    // A device created outside a driver entry keeps the initializing flag until it is cleared, and
    // requests are not sent to it while the flag is set.
    mDevice->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
}

RequestFilter::~RequestFilter()
{
    {
        kernel::DriverScope scope(mDriver);
        kernel::IoDeleteDevice(mDevice);
    }
    mKernel.GetIo().UnloadDriver(mDriver);
}

std::vector<ieee1394::IrbFunction> RequestFilter::Functions() const
{
    std::vector<ieee1394::IrbFunction> functions;
    for (const Seen& seen : mSeen) {
        functions.push_back(seen.mFunction);
    }
    return functions;
}

void RequestFilter::Note(const ieee1394::Irb& irb)
{
    // Any field the function's case does not fill stays zero, for example mOffset and mValue for
    // an IsochTalk.
    Seen seen{irb.FunctionNumber, 0, 0, 0, 0, 0};
    switch (irb.FunctionNumber) {
    case ieee1394::IrbFunction::AsyncWrite: {
        seen.mOffset = irb.u.AsyncWrite.DestinationAddress.OffsetLow;
        kernel::Mdl* mdl = irb.u.AsyncWrite.Mdl;
        // With no MDL, or fewer than 4 bytes, mValue stays 0. Otherwise the first four bytes are
        // read as a bus quadlet in host order.
        if (mdl != nullptr && irb.u.AsyncWrite.NumberOfBytes >= 4) {
            seen.mValue = core::LoadBusQuadlet(static_cast<const uint8_t*>(kernel::MmGetMdlVirtualAddress(mdl)));
        }
        break;
    }
    case ieee1394::IrbFunction::IsochAttachBuffers:
        seen.mHandle = irb.u.IsochAttachBuffers.ResourceHandle;
        seen.mDescriptorCount = irb.u.IsochAttachBuffers.DescriptorCount;
        // Only the first descriptor's cycle time is kept. A null descriptor array leaves
        // mCycleTime at 0.
        if (irb.u.IsochAttachBuffers.Descriptors != nullptr) {
            seen.mCycleTime = irb.u.IsochAttachBuffers.Descriptors[0].CycleTime;
        }
        break;
    case ieee1394::IrbFunction::IsochDetachBuffers: seen.mHandle = irb.u.IsochDetachBuffers.ResourceHandle; break;
    case ieee1394::IrbFunction::IsochListen:
        seen.mHandle = irb.u.IsochListen.ResourceHandle;
        seen.mCycleTime = irb.u.IsochListen.StartCycleTime;
        break;
    case ieee1394::IrbFunction::IsochTalk:
        seen.mHandle = irb.u.IsochTalk.ResourceHandle;
        seen.mCycleTime = irb.u.IsochTalk.StartCycleTime;
        break;
    case ieee1394::IrbFunction::IsochStop: seen.mHandle = irb.u.IsochStop.ResourceHandle; break;
    default: break;
    }
    mSeen.push_back(seen);
}

kernel::NTSTATUS RequestFilter::Dispatch(kernel::DeviceObject* device, kernel::Irp* irp)
{
    RequestFilter& self = *FilterOf(device);
    kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    // Any other request goes down unchanged and is neither noted nor given a completion routine.
    // Skipping hands the unit device this same stack location.
    if (location->MajorFunction != kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        location->Parameters.DeviceIoControl.IoControlCode != ieee1394::IOCTL_1394_CLASS) {
        kernel::IoSkipCurrentIrpStackLocation(irp);
        return kernel::IoCallDriver(self.mUnitDevice, irp);
    }
    auto* irb = static_cast<ieee1394::Irb*>(location->Parameters.Others.Argument1);
    self.Note(*irb);
    // The layer names this filter device as a destination because it treats the filter as its
    // lower device. The bus driver only knows the unit device, so each such entry is replaced with
    // the unit device before the request goes down.
    if (irb->FunctionNumber == ieee1394::IrbFunction::GetSpeedBetweenDevices) {
        ieee1394::GetSpeedBetweenDevicesRequest& speed = irb->u.GetSpeedBetweenDevices;
        for (uint32_t i = 0; i < speed.NumberOfDestinations; ++i) {
            if (speed.Destinations[i] == device) {
                speed.Destinations[i] = self.mUnitDevice;
            }
        }
    }
    // The current location is copied rather than skipped because a completion routine needs the
    // next location set up. The three trues make Answered run on success, on error and on cancel.
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    kernel::IoSetCompletionRoutine(irp, &RequestFilter::Answered, &self, true, true, true);
    return kernel::IoCallDriver(self.mUnitDevice, irp);
}

kernel::NTSTATUS RequestFilter::Answered(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    auto& self = *static_cast<RequestFilter*>(context);
    // The pending state must be carried up so the caller treats the request as pending.
    if (irp->PendingReturned) {
        kernel::IoMarkIrpPending(irp);
    }
    auto* irb = static_cast<ieee1394::Irb*>(kernel::IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    // With no answer for the function, the block and the status go back unchanged. The status is
    // passed by reference, so an answer can change irp->IoStatus.Status directly.
    auto found = self.mAnswers.find(irb->FunctionNumber);
    if (found != self.mAnswers.end()) {
        found->second(*irb, irp->IoStatus.Status);
    }
    // Returning success lets completion continue up to the caller.
    return kernel::STATUS_SUCCESS;
}

} // namespace wintest
