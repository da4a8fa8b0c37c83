/*
 * Owns every process in a map keyed by id: Create hands out ids 100, 104, 108 and so on, End
 * terminates a process before erasing it, and the destructor discards whatever processes are left.
 */
#include "platform/kernel/ProcessTable.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Memory.h"

namespace kernel {

ProcessTable::~ProcessTable()
{
    for (auto& [id, process] : mProcesses) {
        process->Discard();
    }
}

Process* ProcessTable::Create(bool is32Bit)
{
    std::lock_guard guard(mLock);
    const uint32_t id = mNextId;
    mNextId += 4;
    auto process = std::make_unique<Process>(mKernel, id, is32Bit);
    Process* raw = process.get();
    mProcesses.emplace(id, std::move(process));
    return raw;
}

void ProcessTable::End(Process* process)
{
    // Terminate runs before erase because erase destroys the Process that `process` points to.
    AssertBelowDispatch("ending a process");
    process->Terminate();
    std::lock_guard guard(mLock);
    mProcesses.erase(process->Id());
}

size_t ProcessTable::Count() const
{
    std::lock_guard guard(mLock);
    return mProcesses.size();
}

} // namespace kernel
