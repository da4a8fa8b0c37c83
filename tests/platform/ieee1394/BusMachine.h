/*
 * Builds the test fixture for the bus driver and sends it request blocks the way a driver above
 * the unit would. The constructor links the simulated unit and bus, has the bus driver create the
 * unit's device, then loads a test driver and stacks its device on top; requests go straight to
 * the unit device through IoCallDriver. Send waits for completion as a synchronous driver call
 * does. SendWithCompletion hands back a Sent record filled by a completion routine, which the test
 * frees with FreeSent once the routine has run. MdlBuffer and NewMdl give requests memory that the
 * machine owns until it is destroyed.
 */
#pragma once
// A machine for the 1394 stand-in's tests: the clock, the bus with a main
// unit, the kernel, the bus driver with the unit's device, and a test driver
// whose device sits on it, as the unit's functional device would.

#include "platform/ieee1394/BusDriver.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Wait.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <memory>
#include <vector>

namespace ieee1394test {

// A request block for `function`, every other field zero.
inline ieee1394::Irb Request(ieee1394::IrbFunction function)
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = function;
    return irb;
}

// Installed for every major function of the test driver, so its functional device answers any
// request with STATUS_INVALID_DEVICE_REQUEST; the tests send to unitDevice instead.
inline kernel::NTSTATUS RefuseEverything(kernel::DeviceObject*, kernel::Irp* irp)
{
    irp->IoStatus = {kernel::STATUS_INVALID_DEVICE_REQUEST, 0};
    kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
    return kernel::STATUS_INVALID_DEVICE_REQUEST;
}

inline kernel::NTSTATUS TestDriverEntry(kernel::DriverObject* driver, const std::u16string&)
{
    for (auto& entry : driver->MajorFunction) {
        entry = RefuseEverything;
    }
    return kernel::STATUS_SUCCESS;
}

// What a completion routine saw of one request sent with it.
struct Sent {
    // Kept so the test can cancel the request, and must free it with FreeSent.
    kernel::Irp* irp = nullptr;
    // What IoCallDriver returned to the sender, for example STATUS_PENDING while a response is
    // still to come.
    kernel::NTSTATUS returned = 0;
    // Times the completion routine ran: the tests expect 0 while a request pends and exactly 1
    // once it has finished.
    int calls = 0;
    kernel::NTSTATUS status = 0;
    // Level and driver that were current inside the routine.
    kernel::Irql irql = kernel::Irql::Passive;
    kernel::DriverObject* driver = nullptr;
    // PendingReturned as the routine saw it, set only when the call had returned STATUS_PENDING.
    bool pendingReturned = false;
};

// A buffer with an MDL over it, built for non-paged memory.
class MdlBuffer {
public:
    // The MDL describes the vector's storage, so the vector must keep its size after construction
    // (through Bytes too), or the MDL would point at memory the vector no longer uses.
    MdlBuffer(kernel::Kernel& kernel, size_t bytes) : mBytes(bytes)
    {
        mMdl = kernel::IoAllocateMdl(kernel, mBytes.data(), uint32_t(bytes), false, false, nullptr);
        kernel::MmBuildMdlForNonPagedPool(mMdl);
    }
    ~MdlBuffer() { kernel::IoFreeMdl(mMdl); }
    // Not copyable, because a copy would hold the same MDL and free it a second time.
    MdlBuffer(const MdlBuffer&) = delete;
    MdlBuffer& operator=(const MdlBuffer&) = delete;
    kernel::Mdl* Mdl() const { return mMdl; }
    uint8_t* Data() { return mBytes.data(); }
    std::vector<uint8_t>& Bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    kernel::Mdl* mMdl;
};

class BusMachine {
public:
    // The bus and unit are linked both ways before the bus driver creates the unit device from the
    // unit, and that device must exist before the functional device is attached to it.
    BusMachine()
    {
        bus.Attach(&unit);
        unit.ConnectBus(&bus);
        unitDevice = busDriver.CreateUnitDevice(&unit);
        upperDriver = kernelInstance.GetIo().LoadDriver(u"vexatest", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexatest",
                                                        TestDriverEntry);
        kernel::IoCreateDevice(upperDriver, 0, u"", kernel::FILE_DEVICE_UNKNOWN, 0, false, &functionalDevice);
        kernel::IoAttachDeviceToDeviceStack(functionalDevice, unitDevice);
        // Cleared as a driver does at the end of adding its device, marking the stack ready for
        // requests.
        functionalDevice->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    }
    // Tear-down runs the build in reverse: the functional device is detached from the unit device
    // before it is deleted, and the test driver is unloaded only once its device is gone.
    ~BusMachine()
    {
        kernel::IoDetachDevice(unitDevice);
        kernel::IoDeleteDevice(functionalDevice);
        kernelInstance.GetIo().UnloadDriver(upperDriver);
        // The unit's link to the bus is dropped before the members, the bus among them, are
        // destroyed.
        unit.ConnectBus(nullptr);
    }

    // Sends and waits, as a driver's synchronous request does.
    kernel::NTSTATUS Send(ieee1394::Irb& irb)
    {
        // The event starts unsignaled and is set when the request completes. It is waited on only
        // if the bus driver returned STATUS_PENDING, and the real result is then in the status
        // block.
        kernel::Event done(kernelInstance, kernel::NotificationEvent, false);
        kernel::IO_STATUS_BLOCK status{};
        // The true before the event asks for an internal device control request, the kind that
        // carries IOCTL_1394_CLASS to the bus driver.
        kernel::Irp* irp = kernel::IoBuildDeviceIoControlRequest(ieee1394::IOCTL_1394_CLASS, unitDevice, nullptr, 0, nullptr, 0, true,
                                                                 &done, &status);
        // The Irb travels by pointer in the stack location the unit device will see, so it must
        // outlive the request.
        kernel::IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &irb;
        kernel::NTSTATUS returned = kernel::IoCallDriver(unitDevice, irp);
        if (returned == kernel::STATUS_PENDING) {
            kernel::KeWaitForSingleObject(&done, nullptr);
            returned = status.Status;
        }
        return returned;
    }

    // Sends with a completion routine, from the test driver. The request is
    // the test's to free (FreeSent) once its routine has run.
    std::unique_ptr<Sent> SendWithCompletion(ieee1394::Irb& irb)
    {
        // Sent lives on the heap, so the pointer given as the routine's context stays valid
        // however the returned unique_ptr is moved.
        auto sent = std::make_unique<Sent>();
        // Sized to the unit device's stack. The next stack location is the unit device's, filled
        // by hand as IoBuildDeviceIoControlRequest would fill it.
        kernel::Irp* irp = kernel::IoAllocateIrp(kernelInstance, unitDevice->StackSize);
        kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
        next->MajorFunction = kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = ieee1394::IOCTL_1394_CLASS;
        next->Parameters.Others.Argument1 = &irb;
        // Record runs on success, error and cancel alike, so a cancelled request is counted too.
        kernel::IoSetCompletionRoutine(irp, &BusMachine::Record, sent.get(), true, true, true);
        sent->irp = irp;
        // IoCallDriver runs in the upper driver's name, which is why routines see upperDriver as
        // the current driver.
        kernel::DriverScope scope(upperDriver);
        sent->returned = kernel::IoCallDriver(unitDevice, irp);
        return sent;
    }
    // Only to be called after the routine has run: Record returns STATUS_MORE_PROCESSING_REQUIRED,
    // which leaves the IRP with the test instead of the I/O manager.
    static void FreeSent(Sent& sent) { kernel::IoFreeIrp(sent.irp); }

    // Each buffer stays owned by the machine until the machine is destroyed. Holding them through
    // unique_ptr means growing the vector never moves an MdlBuffer, so MDLs already handed out
    // stay valid.
    kernel::Mdl* NewMdl(size_t bytes)
    {
        buffers.push_back(std::make_unique<MdlBuffer>(kernelInstance, bytes));
        return buffers.back()->Mdl();
    }
    // The MDL was built over the start of its buffer, so its virtual address is the buffer itself.
    uint8_t* DataOf(kernel::Mdl* mdl) { return static_cast<uint8_t*>(kernel::MmGetMdlVirtualAddress(mdl)); }

    // AsyncRead and AsyncWrite share the AsyncTransaction layout, so one reference fills whichever
    // union member the function uses.
    ieee1394::Irb Transaction(ieee1394::IrbFunction function, uint32_t offsetLow, kernel::Mdl* mdl, uint32_t bytes)
    {
        ieee1394::Irb irb{};
        irb.FunctionNumber = function;
        ieee1394::AsyncTransaction& t = function == ieee1394::IrbFunction::AsyncRead ? irb.u.AsyncRead : irb.u.AsyncWrite;
        t.DestinationAddress.OffsetHigh = uint16_t(protocol::kRegisterSpaceHigh);
        t.DestinationAddress.OffsetLow = offsetLow;
        t.NumberOfBytes = bytes;
        t.Mdl = mdl;
        // The generation is read when the request is built, so a reset before it is sent makes the
        // request stale.
        t.Generation = bus.Generation();
        return irb;
    }

    // Members are constructed in declaration order: the clock before the bus and kernel that take
    // it, and the bus and kernel before the bus driver. Buffers come last, so they are destroyed
    // first, while the kernel still exists.
    sim::VirtualClock clock;
    sim::Bus bus{clock};
    sim::Unit unit{sim::MainUnitIdentity(0x0001F20012345678ull)};
    kernel::Kernel kernelInstance{clock};
    ieee1394::BusDriver busDriver{kernelInstance, bus};
    kernel::DeviceObject* unitDevice = nullptr;
    kernel::DriverObject* upperDriver = nullptr;
    kernel::DeviceObject* functionalDevice = nullptr;
    std::vector<std::unique_ptr<MdlBuffer>> buffers;

private:
    // Counts the call and copies what the routine sees. Returning STATUS_MORE_PROCESSING_REQUIRED
    // stops completion there, so the IRP stays allocated for FreeSent.
    static kernel::NTSTATUS Record(kernel::DeviceObject*, kernel::Irp* irp, void* context)
    {
        auto* sent = static_cast<Sent*>(context);
        ++sent->calls;
        sent->status = irp->IoStatus.Status;
        sent->irql = kernel::CurrentIrql();
        sent->driver = kernel::CurrentDriver();
        sent->pendingReturned = irp->PendingReturned;
        return kernel::STATUS_MORE_PROCESSING_REQUIRED;
    }
};

} // namespace ieee1394test
