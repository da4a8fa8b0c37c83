/*
 * Maps event and wait calls onto the caller's Transport, turning user handles into kernel ones and
 * kernel statuses into the last error. A wait on a thread handle goes to the process's thread
 * table instead. On a lock-step thread, waits and sleeps never block the host. They poll with a
 * zero time-out, then give up turns to the LockStep until the condition holds or the virtual
 * deadline passes.
 */
#include "platform/win32/Synchronization.h"

#include "platform/win32/Caller.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/UserProcess.h"

namespace win32 {

namespace {

HANDLE Create(const char* call, BOOL manualReset, BOOL initialState, bool named)
{
    Transport& transport = CallerTransport(call);
    if (named) {
        // A named event fails before anything is created in the kernel.
        FailWith(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    kernel::HANDLE handle = 0;
    const kernel::NTSTATUS status = transport.CreateEvent(manualReset != FALSE, initialState != FALSE, &handle);
    if (!kernel::NT_SUCCESS(status)) {
        Fail(status);
        return nullptr;
    }
    return UserHandle(handle);
}

} // namespace

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, const WCHAR* name)
{
    return Create("CreateEventW", manualReset, initialState, name != nullptr);
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, const char* name)
{
    return Create("CreateEventA", manualReset, initialState, name != nullptr);
}

BOOL SetEvent(HANDLE event)
{
    const kernel::NTSTATUS status = CallerTransport("SetEvent").SetEvent(KernelHandle(event));
    return kernel::NT_SUCCESS(status) ? TRUE : Fail(status);
}

BOOL ResetEvent(HANDLE event)
{
    const kernel::NTSTATUS status = CallerTransport("ResetEvent").ResetEvent(KernelHandle(event));
    return kernel::NT_SUCCESS(status) ? TRUE : Fail(status);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Transport& transport = CallerTransport("WaitForSingleObject");
    // Thread handles are records in the process's thread table, not kernel objects, so they are
    // waited on there.
    if (ThreadRecord* thread = CallerProcess("WaitForSingleObject").Threads().Find(handle)) {
        return CallerProcess("WaitForSingleObject").Threads().Wait(*thread, milliseconds, transport);
    }
    // INFINITE becomes no time-out, which the transport waits on for ever.
    const std::optional<uint32_t> timeout = milliseconds == INFINITE ? std::nullopt : std::optional<uint32_t>(milliseconds);
    kernel::NTSTATUS status;
    if (LockStep* lockStep = LockStep::Current()) {
        // A lock-step thread waits by handing back its turn; the driver tests
        // the object between steps of the clock.
        status = transport.Wait(KernelHandle(handle), 0);
        // A zero time-out, or an object already signalled, ends after the single poll. For
        // example, a 0 ms wait on an unsignalled event returns WAIT_TIMEOUT without giving up a
        // turn.
        if (status == kernel::STATUS_TIMEOUT && milliseconds != 0) {
            std::optional<sim::Cycles> deadline;
            if (timeout) {
                // INFINITE leaves the deadline empty, so only the predicate ends the wait.
                deadline = lockStep->Clock().Now() + sim::CyclesFromMilliseconds(*timeout);
            }
            const kernel::HANDLE kernelHandle = KernelHandle(handle);
            const bool signalled = lockStep->Wait(
                [&transport, kernelHandle] { return transport.Wait(kernelHandle, 0) == kernel::STATUS_SUCCESS; }, deadline);
            status = signalled ? kernel::STATUS_SUCCESS : kernel::STATUS_TIMEOUT;
        }
    } else {
        status = transport.Wait(KernelHandle(handle), timeout);
    }
    if (status == kernel::STATUS_SUCCESS) {
        return WAIT_OBJECT_0;
    }
    if (status == kernel::STATUS_TIMEOUT) {
        return WAIT_TIMEOUT;
    }
    // Any other status, such as a handle that is not an event, becomes the last error.
    Fail(status);
    return WAIT_FAILED;
}

void Sleep(DWORD milliseconds)
{
    Transport& transport = CallerTransport("Sleep");
    if (LockStep* lockStep = LockStep::Current()) {
        // The predicate is never true, so only the virtual deadline ends the sleep.
        lockStep->Wait([] { return false; }, lockStep->Clock().Now() + sim::CyclesFromMilliseconds(milliseconds));
        return;
    }
    transport.Delay(milliseconds);
}

} // namespace win32
