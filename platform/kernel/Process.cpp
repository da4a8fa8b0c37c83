#include "platform/kernel/Process.h"

#include <algorithm>

namespace kernel {

namespace {
thread_local Process* tCurrentProcess = nullptr;
}

Process::Process(Kernel& kernel, uint32_t id, bool is32Bit) : mKernel(kernel), mId(id), mIs32Bit(is32Bit) {}

Process::~Process()
{
    for (auto& [handle, entry] : mHandles) {
        ObDereferenceObject(entry.object);
    }
}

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
    ObDereferenceObject(object);
    return STATUS_SUCCESS;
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
    if (process == nullptr) {
        *object = nullptr;
        return STATUS_INVALID_HANDLE;
    }
    return process->ReferenceByHandle(handle, desired, type, object);
}

} // namespace kernel
