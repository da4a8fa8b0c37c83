#pragma once
// One machine's kernel: every kernel service of the machine hangs off this
// object, so that a test can build several machines side by side. Objects a
// kernel makes (devices, requests, events, MDLs) know their kernel.

#include "sim/VirtualClock.h"

#include <memory>

namespace kernel {

class DeviceInterfaces;
class Dispatcher;
class IoManager;
class MemoryManager;
class PageMemory;
class PnpManager;
class Pool;
class ProcessTable;
class Registry;
class WorkQueue;

class Kernel {
public:
    explicit Kernel(sim::VirtualClock& clock);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    sim::VirtualClock& GetClock() const { return mClock; }
    Pool& GetPool() const { return *mPool; }
    MemoryManager& GetMemory() const { return *mMemory; }
    Dispatcher& GetDispatcher() const { return *mDispatcher; }
    IoManager& GetIo() const { return *mIo; }
    WorkQueue& GetWorkQueue() const { return *mWorkQueue; }
    PnpManager& GetPnp() const { return *mPnp; }
    DeviceInterfaces& GetDeviceInterfaces() const { return *mInterfaces; }
    Registry& GetRegistry() const { return *mRegistry; }
    ProcessTable& GetProcesses() const { return *mProcesses; }

private:
    sim::VirtualClock& mClock;
    std::unique_ptr<PageMemory> mPages;
    std::unique_ptr<Pool> mPool;
    std::unique_ptr<MemoryManager> mMemory;
    std::unique_ptr<Dispatcher> mDispatcher;
    std::unique_ptr<IoManager> mIo;
    std::unique_ptr<WorkQueue> mWorkQueue;
    std::unique_ptr<Registry> mRegistry;
    std::unique_ptr<DeviceInterfaces> mInterfaces;
    std::unique_ptr<PnpManager> mPnp;
    std::unique_ptr<ProcessTable> mProcesses;
};

} // namespace kernel
