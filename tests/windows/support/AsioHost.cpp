/*
 * Routes kernel file requests from test device objects to a TestVexaDevice and drives them from
 * simulated user-mode processes. A global table, guarded by one mutex, maps each routed device
 * object to its device. The handlers installed on the driver object look up that table, and device
 * control goes to the Windows command entry. HostProcess builds requests in a 32-bit or 64-bit
 * layout, sends them through its process, and decodes the replies using the same layout.
 */
#include "tests/windows/support/AsioHost.h"

#include "busdriver/windows/WinCommandEntry.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/ProcessTable.h"
#include "protocol/DeviceCommands.h"
#include "tests/platform/kernel/CompleteIrp.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace wintest {

using kerneltest::CompleteIrp;

namespace {

// This one mutex guards both the route table and the hook.
std::mutex gRoutesLock;
std::map<kernel::DeviceObject*, TestVexaDevice*> gRoutes;
std::function<void(uint32_t)> gBeforeDeviceControl;

TestVexaDevice* DeviceOf(kernel::DeviceObject* object)
{
    std::lock_guard guard(gRoutesLock);
    auto found = gRoutes.find(object);
    return found == gRoutes.end() ? nullptr : found->second;
}

kernel::NTSTATUS Succeed(kernel::DeviceObject*, kernel::Irp* irp) { return CompleteIrp(irp, kernel::STATUS_SUCCESS, 0); }

kernel::NTSTATUS Cleanup(kernel::DeviceObject* object, kernel::Irp* irp)
{
    if (TestVexaDevice* device = DeviceOf(object)) {
        // Cleanup on an object with no route still completes with success.
        device->CleanupFile(kernel::IoGetCurrentIrpStackLocation(irp)->FileObject);
    }
    return CompleteIrp(irp, kernel::STATUS_SUCCESS, 0);
}

kernel::NTSTATUS DeviceControl(kernel::DeviceObject* object, kernel::Irp* irp)
{
    TestVexaDevice* device = DeviceOf(object);
    if (device == nullptr) {
        // An object that has no route cannot be served, so the request fails.
        return CompleteIrp(irp, kernel::STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    const kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    const auto& parameters = location->Parameters.DeviceIoControl;
    // The hook is copied under the lock and called outside it. This lets a hook call
    // BeforeEachDeviceControl or build a DevicePath without deadlocking on the non-recursive
    // mutex.
    std::function<void(uint32_t)> before;
    {
        std::lock_guard guard(gRoutesLock);
        before = gBeforeDeviceControl;
    }
    if (before) {
        // The hook receives the command number decoded from the control code, not the raw code.
        before(protocol::CommandOfCode(parameters.IoControlCode));
    }
    // A request with no current process is handled with the 64-bit layout.
    const kernel::Process* caller = kernel::CurrentProcess();
    const core::CommandCompletion completion = windows::HandleWinDeviceControl(
        *device, location->FileObject, parameters.IoControlCode, static_cast<uint8_t*>(irp->SystemBuffer),
        parameters.InputBufferLength, parameters.OutputBufferLength, caller != nullptr && caller->Is32Bit());
    return CompleteIrp(irp, completion.mStatus, completion.mInformation);
}

} // namespace

void BeforeEachDeviceControl(std::function<void(uint32_t command)> hook)
{
    std::lock_guard guard(gRoutesLock);
    gBeforeDeviceControl = std::move(hook);
}

void RouteFileRequests(WinMachine& m)
{
    {
        std::lock_guard guard(gRoutesLock);
        // Routing the same machine twice just overwrites its entry.
        gRoutes[m.mFunctionalDeviceObject] = &m.Device();
    }
    // Only these four major functions are replaced; the driver object's other handlers stay as
    // they were.
    m.mDriverObject->MajorFunction[kernel::IRP_MJ_CREATE] = Succeed;
    m.mDriverObject->MajorFunction[kernel::IRP_MJ_CLOSE] = Succeed;
    m.mDriverObject->MajorFunction[kernel::IRP_MJ_CLEANUP] = Cleanup;
    m.mDriverObject->MajorFunction[kernel::IRP_MJ_DEVICE_CONTROL] = DeviceControl;
}

DevicePath::DevicePath(WinMachine& m) : mUserPath(u"\\\\.\\VexaAsioHost")
{
    kernel::IoCreateDevice(m.mDriverObject, 0, u"\\??\\VexaAsioHost", kernel::FILE_DEVICE_UNKNOWN, 0, false, &mObject);
    // Clearing the initializing flag lets the named object be opened.
    mObject->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    std::lock_guard guard(gRoutesLock);
    // This second object routes to the same device as the functional object.
    gRoutes[mObject] = &m.Device();
}

DevicePath::~DevicePath()
{
    {
        std::lock_guard guard(gRoutesLock);
        // The route is erased before the object is deleted, so no lookup can return a deleted
        // object.
        gRoutes.erase(mObject);
    }
    kernel::IoDeleteDevice(mObject);
}

BufferRequestSpec Request(uint32_t frames, std::vector<uint32_t> outputs, std::vector<uint32_t> inputs,
                          uint32_t sampleWidth)
{
    BufferRequestSpec spec;
    spec.mSampleWidth = sampleWidth;
    spec.mBufferFrames = frames;
    // Each count is taken before its list is moved out, because a moved-from vector no longer
    // holds the size.
    spec.mOutputCount = uint32_t(outputs.size());
    spec.mOutputs = std::move(outputs);
    spec.mInputCount = uint32_t(inputs.size());
    spec.mInputs = std::move(inputs);
    return spec;
}

HostProcess::HostProcess(WinMachine& m, bool is32Bit)
    : mMachine(m), mIs32Bit(is32Bit), mProcess(m.mKernel.GetProcesses().Create(is32Bit))
{
}

HostProcess::~HostProcess() { End(); }

void HostProcess::End()
{
    // A null process means End already ran, so the destructor's second call does nothing.
    if (mProcess != nullptr) {
        mMachine.mKernel.GetProcesses().End(mProcess);
        mProcess = nullptr;
    }
}

kernel::HANDLE HostProcess::Open()
{
    kernel::HANDLE handle = 0;
    // OpenDevice's status is discarded; the handle is whatever OpenDevice wrote into the
    // zero-initialized variable.
    mProcess->OpenDevice(mMachine.mFunctionalDeviceObject->Name(), &handle);
    return handle;
}

kernel::HANDLE HostProcess::CreateEvent()
{
    kernel::HANDLE handle = 0;
    mProcess->CreateEvent(false, false, &handle);
    return handle;
}

CommandResult HostProcess::Command(kernel::HANDLE file, uint32_t command, const void* in, uint32_t inLength,
                                   uint32_t outLength)
{
    // The output buffer is filled with kUntouched so a test can see which bytes the reply wrote.
    // When outLength is 0, a null buffer is passed instead.
    CommandResult result{0, 0, std::vector<uint8_t>(outLength, kUntouched)};
    result.mStatus = mProcess->DeviceControl(file, protocol::CommandCode(command), in, inLength,
                                             outLength != 0 ? result.mOut.data() : nullptr, outLength,
                                             &result.mReturned);
    return result;
}

CommandResult HostProcess::CreateBuffers(kernel::HANDLE file, const BufferRequestSpec& spec)
{
    // The reply size follows the caller's layout, so a 32-bit host asks for the 32-bit reply.
    const uint32_t replyBytes =
        mIs32Bit ? sizeof(protocol::AsioBufferReply32) : sizeof(protocol::AsioBufferReply64);
    return Command(file, protocol::CmdAsioCreateBuffers, spec.Bytes(mIs32Bit), replyBytes);
}

std::vector<HostHalves> HostProcess::Inputs(const CommandResult& reply, uint32_t count) const
{
    std::vector<HostHalves> halves;
    for (uint32_t i = 0; i < count; ++i) {
        if (mIs32Bit) {
            protocol::AsioBufferEntry32 entry;
            // Entry i starts at the list's offset plus i entries; with i = 2 that is mInputs plus
            // two entry sizes. count must fit in the reply.
            std::memcpy(&entry, reply.mOut.data() + offsetof(protocol::AsioBufferReply32, mInputs) + i * sizeof entry,
                        sizeof entry);
            halves.push_back({entry.mHalfA, entry.mHalfB});
        } else {
            protocol::AsioBufferEntry64 entry;
            std::memcpy(&entry, reply.mOut.data() + offsetof(protocol::AsioBufferReply64, mInputs) + i * sizeof entry,
                        sizeof entry);
            halves.push_back({entry.mHalfA, entry.mHalfB});
        }
    }
    return halves;
}

std::vector<HostHalves> HostProcess::Outputs(const CommandResult& reply, uint32_t count) const
{
    std::vector<HostHalves> halves;
    for (uint32_t i = 0; i < count; ++i) {
        if (mIs32Bit) {
            protocol::AsioBufferEntry32 entry;
            // Same layout rule as Inputs, starting from the output list's offset.
            std::memcpy(&entry,
                        reply.mOut.data() + offsetof(protocol::AsioBufferReply32, mOutputs) + i * sizeof entry,
                        sizeof entry);
            halves.push_back({entry.mHalfA, entry.mHalfB});
        } else {
            protocol::AsioBufferEntry64 entry;
            std::memcpy(&entry,
                        reply.mOut.data() + offsetof(protocol::AsioBufferReply64, mOutputs) + i * sizeof entry,
                        sizeof entry);
            halves.push_back({entry.mHalfA, entry.mHalfB});
        }
    }
    return halves;
}

CommandResult HostProcess::Start(kernel::HANDLE file, kernel::HANDLE event)
{
    // The event handle is sent, and the reply read back, at the caller's handle width: 4 bytes for
    // a 32-bit host, 8 otherwise.
    return Command(file, protocol::CmdAsioStart, &event, HandleBytes(), HandleBytes());
}

uint64_t HostProcess::Word(const CommandResult& reply) const
{
    uint64_t word = 0;
    // A 32-bit host copies at most 4 bytes, so the upper half stays zero; a shorter reply copies
    // fewer bytes.
    std::memcpy(&word, reply.mOut.data(), std::min<size_t>(reply.mOut.size(), HandleBytes()));
    return word;
}

} // namespace wintest
