/*
 * Builds one machine's services in an order where each constructor receives only what already
 * exists: the pool and the memory manager get the page memory, and the later services get the
 * whole kernel. The destructor resets them one by one in exactly the reverse order.
 */
#include "platform/kernel/Kernel.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Memory.h"
#include "platform/kernel/PageMemory.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/WorkQueue.h"

namespace kernel {

// Members are initialised in their declaration order in Kernel.h, not in the order written here,
// so reordering those declarations changes the construction order.
Kernel::Kernel(sim::VirtualClock& clock)
    : mClock(clock),
      mPages(std::make_unique<PageMemory>()),
      mPool(std::make_unique<Pool>(*mPages)),
      mMemory(std::make_unique<MemoryManager>(*mPages)),
      mDispatcher(std::make_unique<Dispatcher>(clock)),
      mIo(std::make_unique<IoManager>(*this)),
      mWorkQueue(std::make_unique<WorkQueue>(*this)),
      mRegistry(std::make_unique<Registry>()),
      mInterfaces(std::make_unique<DeviceInterfaces>(*this)),
      mPnp(std::make_unique<PnpManager>(*this)),
      mProcesses(std::make_unique<ProcessTable>(*this))
{
}

// Services go down in the reverse order: the I/O manager's objects hold pool
// memory, and pool memory lives in the pages.
Kernel::~Kernel()
{
    // Explicit resets pin the teardown order, so each service's destructor still finds the
    // services built before it alive through the kernel.
    mProcesses.reset();
    mPnp.reset();
    mInterfaces.reset();
    mRegistry.reset();
    mWorkQueue.reset();
    mIo.reset();
    mDispatcher.reset();
    mMemory.reset();
    mPool.reset();
    mPages.reset();
}

} // namespace kernel
