/*
 * Keeps a process's handle table and its list of locked-page mappings, and tracks which process
 * the current thread acts for. Each table entry holds its own object reference: InsertHandle takes
 * it, and CloseHandle, Discard or the destructor drop it. Callers that create an object drop their
 * creation reference after insertion. A file handle that is closed goes through the I/O manager's
 * CloseFile before its reference is dropped. Terminate closes handles one by one and reports
 * mappings that drivers left behind. Discard drops everything without telling the I/O manager.
 * ProcessScope sets the thread's current process, which is the process ObReferenceObjectByHandle
 * resolves handles against.
 */
#include "platform/kernel/Process.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Memory.h"

#include <algorithm>

namespace kernel {

namespace {
// Each thread has its own current process. Null means no process, so handle lookups fail.
thread_local Process* tCurrentProcess = nullptr;
}

Process::Process(Kernel& kernel, uint32_t id, bool is32Bit) : mKernel(kernel), mId(id), mIs32Bit(is32Bit) {}

Process::~Process()
{
    for (auto& [handle, entry] : mHandles) {
        ObDereferenceObject(entry.object);
    }
}

// The reference is taken before the lock is acquired. Handle values step by 4 and are never reused
// within one process.
HANDLE Process::InsertHandle(Object* object, ACCESS_MASK granted)
{
    ObReferenceObject(object);
    std::lock_guard guard(mLock);
    const HANDLE handle = mNextHandle;
    mNextHandle += 4;
    mHandles.emplace(handle, Entry{object, granted});
    return handle;
}

NTSTATUS Process::CloseHandle(HANDLE handle)
{
    Object* object;
    {
        std::lock_guard guard(mLock);
        auto found = mHandles.find(handle);
        if (found == mHandles.end()) {
            return STATUS_INVALID_HANDLE;
        }
        object = found->second.object;
        mHandles.erase(found);
    }
    // CloseFile and the dereference run after the entry is gone and mLock is released, so that
    // work does not happen under the table lock.
    if (object->Type() == ObjectType::File) {
        mKernel.GetIo().CloseFile(*this, static_cast<FileObject*>(object));
    }
    ObDereferenceObject(object);
    return STATUS_SUCCESS;
}

NTSTATUS Process::CreateEvent(bool notification, bool signalled, HANDLE* handle)
{
    auto* event = new Event(mKernel, notification ? NotificationEvent : SynchronizationEvent, signalled);
    *handle = InsertHandle(event, EVENT_ALL_ACCESS);
    // InsertHandle took the table's own reference, so dropping the creator's one here leaves the
    // handle as the event's holder.
    ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

NTSTATUS Process::OpenDevice(const std::u16string& path, HANDLE* handle)
{
    *handle = 0;
    FileObject* file = nullptr;
    const NTSTATUS status = mKernel.GetIo().OpenFile(*this, path, &file);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    *handle = InsertHandle(file, FILE_ALL_ACCESS);
    ObDereferenceObject(file);
    return STATUS_SUCCESS;
}

NTSTATUS Process::DeviceControl(HANDLE handle, uint32_t code, const void* input, uint32_t inputLength, void* output,
                                uint32_t outputLength, uint32_t* bytesReturned)
{
    Object* object = nullptr;
    // A desired access of 0 means any granted access is enough.
    const NTSTATUS found = ReferenceByHandle(handle, 0, ObjectType::File, &object);
    if (!NT_SUCCESS(found)) {
        if (bytesReturned != nullptr) {
            *bytesReturned = 0;
        }
        // A handle to an object of another type, such as an event, is reported as
        // STATUS_INVALID_HANDLE. bytesReturned may be null.
        return found == STATUS_OBJECT_TYPE_MISMATCH ? STATUS_INVALID_HANDLE : found;
    }
    const NTSTATUS status =
        mKernel.GetIo().DeviceControl(*this, static_cast<FileObject*>(object), code, input, inputLength, output, outputLength, bytesReturned);
    // The reference is held across the call, so a CloseHandle on another thread cannot free the
    // file while the request is in progress.
    ObDereferenceObject(object);
    return status;
}

// Unlike Terminate, files are not closed through the I/O manager, and leftover mappings are
// unmapped without a verifier failure.
void Process::Discard()
{
    std::map<HANDLE, Entry> handles;
    std::vector<Mapping> left;
    {
        std::lock_guard guard(mLock);
        handles.swap(mHandles);
        left.swap(mMappings);
    }
    for (auto& [handle, entry] : handles) {
        ObDereferenceObject(entry.object);
    }
    for (const Mapping& mapping : left) {
        mKernel.GetMemory().Pages().Unmap(mapping.pages);
    }
}

void Process::Terminate()
{
    // One handle is taken under the lock at a time, because CloseHandle takes mLock itself and
    // releases it before closing. Looping until the table is empty also closes handles inserted
    // while the loop runs.
    for (;;) {
        HANDLE handle;
        {
            std::lock_guard guard(mLock);
            if (mHandles.empty()) {
                break;
            }
            handle = mHandles.begin()->first;
        }
        CloseHandle(handle);
    }
    std::vector<Mapping> left;
    {
        std::lock_guard guard(mLock);
        left.swap(mMappings);
    }
    // Leftover mappings are reported first, then unmapped so their pages are not left mapped.
    if (!left.empty()) {
        VerifierFailure("process " + std::to_string(mId) + " ended with " + std::to_string(left.size()) +
                        " mappings of locked pages that a driver did not take away");
    }
    for (const Mapping& mapping : left) {
        mKernel.GetMemory().Pages().Unmap(mapping.pages);
    }
}

NTSTATUS Process::ReferenceByHandle(HANDLE handle, ACCESS_MASK desired, ObjectType type, Object** object)
{
    *object = nullptr;
    std::lock_guard guard(mLock);
    auto found = mHandles.find(handle);
    if (found == mHandles.end()) {
        return STATUS_INVALID_HANDLE;
    }
    if (found->second.object->Type() != type) {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    if ((found->second.granted & desired) != desired) {
        return STATUS_ACCESS_DENIED;
    }
    // The reference is taken while the lock is still held, so a concurrent CloseHandle cannot drop
    // the last reference between the lookup and this line. The type is checked before the access,
    // so a handle of the wrong type reports a type mismatch even when its access is also short.
    ObReferenceObject(found->second.object);
    *object = found->second.object;
    return STATUS_SUCCESS;
}

size_t Process::HandleCount() const
{
    std::lock_guard guard(mLock);
    return mHandles.size();
}

void Process::AddMapping(const Mapping& mapping)
{
    std::lock_guard guard(mLock);
    mMappings.push_back(mapping);
}

bool Process::TakeMapping(const void* userAddress, Mapping& mapping)
{
    std::lock_guard guard(mLock);
    // Only an exact user address matches, and only the first match is removed.
    auto found = std::find_if(mMappings.begin(), mMappings.end(), [userAddress](const Mapping& m) { return m.userAddress == userAddress; });
    if (found == mMappings.end()) {
        return false;
    }
    mapping = *found;
    mMappings.erase(found);
    return true;
}

size_t Process::MappingCount() const
{
    std::lock_guard guard(mLock);
    return mMappings.size();
}

Process* CurrentProcess()
{
    return tCurrentProcess;
}

// Scopes nest: each one saves the previous process and restores it on destruction, so an inner
// scope returns control to the outer one.
ProcessScope::ProcessScope(Process* process) : mPrevious(tCurrentProcess)
{
    tCurrentProcess = process;
}

ProcessScope::~ProcessScope()
{
    tCurrentProcess = mPrevious;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desired, ObjectType type, Object** object)
{
    Process* process = CurrentProcess();
    // Without a current process, every handle is reported invalid and the out pointer is cleared.
    if (process == nullptr) {
        *object = nullptr;
        return STATUS_INVALID_HANDLE;
    }
    return process->ReferenceByHandle(handle, desired, type, object);
}

} // namespace kernel
