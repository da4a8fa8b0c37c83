#pragma once
// The user-mode processes of a machine. Ending a process closes every handle
// it still holds (a device file gets its cleanup and close) and takes away the
// mappings drivers left in it, which is a verifier failure: a driver must
// unmap what it mapped, at the latest in its cleanup.

#include "platform/kernel/Process.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kernel {

class Kernel;

class ProcessTable {
public:
    explicit ProcessTable(Kernel& kernel) : mKernel(kernel) {}
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    Process* Create(bool is32Bit = false);
    void End(Process* process);
    size_t Count() const;

private:
    Kernel& mKernel;
    mutable std::mutex mLock;
    std::map<uint32_t, std::unique_ptr<Process>> mProcesses;
    uint32_t mNextId = 100;
};

} // namespace kernel
