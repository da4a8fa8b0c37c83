// After a bus reset: the node numbers read again, the buffer size applied
// again (which restarts audio when it is enabled) and the receive addresses
// sent again, in one work item at a time.
#include "busdriver/windows/VexaDevice.h"

namespace windows {

void VexaDevice::BusResetRoutine(void* context)
{
    auto* device = static_cast<VexaDevice*>(context);
    // An item already on its way sees this reset in its next pass.
    if (device->mBusResetCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    DeviceWorkItem* item = device->NewWorkItem(BusResetWork);
    if (item == nullptr || !device->QueueWorkItem(item, kernel::CriticalWorkQueue)) {
        // The next reset tries again.
        device->mBusResetCount.store(0, std::memory_order_release);
    }
}

void VexaDevice::BusResetWork(DeviceWorkItem* item, VexaDevice* device)
{
    device->RunBusResetPass();
    device->EndWorkItem(item);
}

void VexaDevice::RunBusResetPass()
{
    int32_t seen = mBusResetCount.load(std::memory_order_acquire);
    do {
        LockDeviceMutex();
        // Between a stop and the next start the unit is left alone.
        if (IsStarted()) {
            ExtractNodeAndGenerationIDs();
            ReapplyBufferSize();
            RefreshAfterReset();
        }
        UnlockDeviceMutex();
        // A reset during the pass leaves the count above what was seen: once more.
    } while (!mBusResetCount.compare_exchange_strong(seen, 0, std::memory_order_acq_rel));
}

} // namespace windows
