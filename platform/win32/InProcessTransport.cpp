/*
 * Gives a user-mode process its way into a kernel that lives in the same program: each method runs
 * the kernel's own service on the calling thread and turns the result into a status. Every public
 * call except ReferenceEvent holds a Call guard, which counts threads inside the transport; Exit
 * sets mEnding, waits for that count to reach zero, and only then unregisters the interface
 * watches, closes the registry keys and ends the kernel process. The transport records each watch
 * id and key handle it hands out, so that Exit can release them, and checks incoming key handles
 * against that record.
 */
#include "platform/win32/InProcessTransport.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Timing.h"
#include "platform/kernel/Wait.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/ThreadEnd.h"

#include <algorithm>

namespace win32 {

using namespace kernel;

namespace {
// Kernel times count 100-nanosecond units, so 10,000 of them make a millisecond.
constexpr int64_t kUnitsPerMillisecond = 10'000;
}

// The id is copied into mId here, so ProcessId still answers after Exit has cleared mProcess.
InProcessTransport::InProcessTransport(Kernel& kernel, bool is32Bit)
    : mKernel(kernel), mProcess(kernel.GetProcesses().Create(is32Bit)), mId(mProcess->Id()), mIs32Bit(is32Bit)
{
}

InProcessTransport::~InProcessTransport()
{
    // A second Exit finds both sets empty and mProcess null, so calling it here after an explicit
    // Exit only waits again for calls to drain.
    Exit();
}

InProcessTransport::Call::Call(InProcessTransport& transport) : mTransport(transport)
{
    std::lock_guard guard(transport.mCallsLock);
    // Once Exit has begun, a thread for which TakeThreadEnd() holds unwinds with ThreadEnded
    // before it counts itself inside, so Exit's wait is not held up by it.
    if (transport.mEnding && TakeThreadEnd()) {
        throw ThreadEnded{};
    }
    ++transport.mInside;
}

InProcessTransport::Call::~Call()
{
    {
        std::lock_guard guard(mTransport.mCallsLock);
        --mTransport.mInside;
    }
    // Exit waits on mCallsDone for mInside to reach zero, so each departure wakes it to check
    // again.
    mTransport.mCallsDone.notify_all();
}

void InProcessTransport::Exit()
{
    {
        // A thread inside a wait comes out at its time-out, which it drives
        // the clock to itself when nothing else does.
        std::unique_lock guard(mCallsLock);
        mEnding = true;
        mCallsDone.wait(guard, [this] { return mInside == 0; });
    }
    // Both sets are swapped out under their locks and released with the locks dropped, so the
    // kernel is never called while a transport lock is held. A later UnwatchInterfaces or CloseKey
    // on one of these ids finds it gone and does nothing more.
    std::set<uint64_t> watches;
    {
        std::lock_guard guard(mWatchesLock);
        watches.swap(mWatches);
    }
    for (uint64_t watch : watches) {
        mKernel.GetDeviceInterfaces().UnregisterNotification(watch);
    }
    std::set<kernel::HANDLE> keys;
    {
        std::lock_guard guard(mKeysLock);
        keys.swap(mKeys);
    }
    for (kernel::HANDLE key : keys) {
        mKernel.GetRegistry().Close(key);
    }
    // mProcess is cleared before the process ends, so any later call sees nullptr and answers
    // STATUS_INVALID_HANDLE.
    if (mProcess != nullptr) {
        Process* ending = mProcess;
        mProcess = nullptr;
        mKernel.GetProcesses().End(ending);
    }
}

NTSTATUS InProcessTransport::EnabledInterfaces(const GUID& interfaceClass, std::vector<std::u16string>* links)
{
    const Call call(*this);
    if (mProcess == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    *links = mKernel.GetDeviceInterfaces().Enabled(interfaceClass, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS InProcessTransport::FindInterface(const std::u16string& link, GUID* interfaceClass, std::u16string* canonical)
{
    const Call call(*this);
    if (mProcess == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    return mKernel.GetDeviceInterfaces().FindEnabled(link, interfaceClass, canonical) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

uint64_t InProcessTransport::WatchInterfaces(const GUID& interfaceClass, InterfaceWatch watch)
{
    const Call call(*this);
    if (mProcess == nullptr) {
        // 0 stands for "no watch"; UnwatchInterfaces(0) finds no such id and returns.
        return 0;
    }
    const uint64_t id = mKernel.GetDeviceInterfaces().RegisterNotification(
        interfaceClass, [watch = std::move(watch)](InterfaceChange change, const GUID&, const std::u16string& link) {
            watch(change == InterfaceChange::Arrival, link);
        });
    std::lock_guard guard(mWatchesLock);
    // Recorded so that Exit can unregister the watch if the caller never does.
    mWatches.insert(id);
    return id;
}

void InProcessTransport::UnwatchInterfaces(uint64_t watch)
{
    const Call call(*this);
    {
        std::lock_guard guard(mWatchesLock);
        // An id this transport did not hand out, or has already released, is ignored. Erasing it
        // first means Exit and this call never unregister the same id twice.
        if (mWatches.erase(watch) == 0) {
            return;
        }
    }
    mKernel.GetDeviceInterfaces().UnregisterNotification(watch);
}

NTSTATUS InProcessTransport::Open(const std::u16string& link, HANDLE* handle)
{
    const Call call(*this);
    *handle = 0;
    return mProcess == nullptr ? STATUS_INVALID_HANDLE : mProcess->OpenDevice(link, handle);
}

NTSTATUS InProcessTransport::DeviceControl(HANDLE handle, uint32_t code, const void* input, uint32_t inputLength, void* output,
                                           uint32_t outputLength, uint32_t* bytesReturned)
{
    const Call call(*this);
    if (mProcess == nullptr) {
        *bytesReturned = 0;
        return STATUS_INVALID_HANDLE;
    }
    return mProcess->DeviceControl(handle, code, input, inputLength, output, outputLength, bytesReturned);
}

NTSTATUS InProcessTransport::Close(HANDLE handle)
{
    const Call call(*this);
    return mProcess == nullptr ? STATUS_INVALID_HANDLE : mProcess->CloseHandle(handle);
}

NTSTATUS InProcessTransport::CreateEvent(bool manualReset, bool initialState, HANDLE* handle)
{
    const Call call(*this);
    *handle = 0;
    return mProcess == nullptr ? STATUS_INVALID_HANDLE : mProcess->CreateEvent(manualReset, initialState, handle);
}

// Holds no Call of its own: it is reached only from SetEvent, ResetEvent and Wait, which already
// hold one. On success the caller owns one reference and must drop it with ObDereferenceObject.
NTSTATUS InProcessTransport::ReferenceEvent(HANDLE handle, ACCESS_MASK access, Event** event)
{
    *event = nullptr;
    if (mProcess == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    Object* object = nullptr;
    const NTSTATUS status = mProcess->ReferenceByHandle(handle, access, ObjectType::Event, &object);
    if (NT_SUCCESS(status)) {
        *event = static_cast<Event*>(object);
    }
    return status;
}

NTSTATUS InProcessTransport::SetEvent(HANDLE handle)
{
    const Call call(*this);
    Event* event;
    const NTSTATUS status = ReferenceEvent(handle, EVENT_MODIFY_STATE, &event);
    if (NT_SUCCESS(status)) {
        KeSetEvent(event, 0, false);
        ObDereferenceObject(event);
    }
    return status;
}

NTSTATUS InProcessTransport::ResetEvent(HANDLE handle)
{
    const Call call(*this);
    Event* event;
    const NTSTATUS status = ReferenceEvent(handle, EVENT_MODIFY_STATE, &event);
    if (NT_SUCCESS(status)) {
        KeResetEvent(event);
        ObDereferenceObject(event);
    }
    return status;
}

NTSTATUS InProcessTransport::Wait(HANDLE handle, std::optional<uint32_t> milliseconds)
{
    const Call call(*this);
    Event* event;
    NTSTATUS status = ReferenceEvent(handle, SYNCHRONIZE, &event);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (milliseconds) {
        // A negative value is the kernel's relative form. For example, 250 ms becomes -2,500,000
        // units. With no time given, nullptr waits without limit.
        const int64_t timeout = -int64_t(*milliseconds) * kUnitsPerMillisecond;
        status = KeWaitForSingleObject(event, &timeout);
    } else {
        status = KeWaitForSingleObject(event, nullptr);
    }
    ObDereferenceObject(event);
    return status;
}

void InProcessTransport::Delay(uint32_t milliseconds)
{
    const Call call(*this);
    const int64_t interval = -int64_t(milliseconds) * kUnitsPerMillisecond;
    // The interval is relative in the same way as in Wait, e.g. 10 ms becomes -100,000.
    KeDelayExecutionThread(mKernel, &interval);
}

} // namespace win32

namespace win32 {

kernel::NTSTATUS InProcessTransport::OpenKey(kernel::HANDLE root, const std::u16string& path, bool create, kernel::HANDLE* key,
                                             bool* created)
{
    const Call call(*this);
    if (mProcess == nullptr) {
        return kernel::STATUS_INVALID_HANDLE;
    }
    {
        std::lock_guard guard(mKeysLock);
        // Root 0 goes to the registry as it is. Any other root must be a key this transport opened
        // and has not closed.
        if (root != 0 && mKeys.count(root) == 0) {
            return kernel::STATUS_INVALID_HANDLE;
        }
    }
    kernel::Registry& registry = mKernel.GetRegistry();
    kernel::NTSTATUS status;
    if (create) {
        uint32_t disposition = 0;
        status = registry.CreateKey(root, path, kernel::KEY_ALL_ACCESS, kernel::REG_OPTION_NON_VOLATILE, key, &disposition);
        // *created is set only on the create path and only when the caller asked for it; an open
        // leaves it untouched.
        if (created != nullptr) {
            *created = disposition == kernel::REG_CREATED_NEW_KEY;
        }
    } else {
        status = registry.OpenKey(root, path, kernel::KEY_ALL_ACCESS, key);
    }
    if (kernel::NT_SUCCESS(status)) {
        std::lock_guard guard(mKeysLock);
        // Recorded so that QueryValue, SetValue and CloseKey accept this handle and Exit closes
        // it.
        mKeys.insert(*key);
    }
    return status;
}

kernel::NTSTATUS InProcessTransport::QueryValue(kernel::HANDLE key, const std::u16string& name, uint32_t* type,
                                                std::vector<uint8_t>* data)
{
    const Call call(*this);
    {
        std::lock_guard guard(mKeysLock);
        if (mKeys.count(key) == 0) {
            return kernel::STATUS_INVALID_HANDLE;
        }
    }
    kernel::Registry& registry = mKernel.GetRegistry();
    // The first query offers room for the header alone. If the value has data, the registry
    // answers with an overflow status and the full length it needs.
    std::vector<uint8_t> reply(kernel::kKeyValuePartialHeader, 0);
    uint32_t length = 0;
    kernel::NTSTATUS status =
        registry.QueryValue(key, name, kernel::KeyValuePartialInformation, reply.data(), uint32_t(reply.size()), &length);
    if (status == kernel::STATUS_BUFFER_OVERFLOW || status == kernel::STATUS_BUFFER_TOO_SMALL) {
        // The retry is sized to the reported length, but never below the header. For example, a
        // 12-byte value is retried with header plus 12 bytes. It is retried only once.
        reply.assign(std::max<size_t>(length, kernel::kKeyValuePartialHeader), 0);
        status = registry.QueryValue(key, name, kernel::KeyValuePartialInformation, reply.data(), uint32_t(reply.size()),
                                     &length);
    }
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    const auto* info = reinterpret_cast<const kernel::KEY_VALUE_PARTIAL_INFORMATION*>(reply.data());
    *type = info->Type;
    const size_t available = reply.size() - kernel::kKeyValuePartialHeader;
    // The data is clamped to what the buffer holds, in case DataLength claims more than the reply
    // carries.
    data->assign(reply.begin() + kernel::kKeyValuePartialHeader,
                 reply.begin() + kernel::kKeyValuePartialHeader + std::min<size_t>(info->DataLength, available));
    return status;
}

kernel::NTSTATUS InProcessTransport::SetValue(kernel::HANDLE key, const std::u16string& name, uint32_t type, const void* data,
                                              uint32_t length)
{
    const Call call(*this);
    {
        std::lock_guard guard(mKeysLock);
        if (mKeys.count(key) == 0) {
            return kernel::STATUS_INVALID_HANDLE;
        }
    }
    return mKernel.GetRegistry().SetValue(key, name, type, data, length);
}

kernel::NTSTATUS InProcessTransport::CloseKey(kernel::HANDLE key)
{
    const Call call(*this);
    {
        std::lock_guard guard(mKeysLock);
        // The handle leaves the record before the registry closes it, so Exit will not close it a
        // second time.
        if (mKeys.erase(key) == 0) {
            return kernel::STATUS_INVALID_HANDLE;
        }
    }
    return mKernel.GetRegistry().Close(key);
}

} // namespace win32
