// Construction and destruction, and the small operations the layer answers
// itself.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Timing.h"

namespace windows {

namespace {
constexpr uint32_t kDeviceMutexLevel = 1;
constexpr uint32_t kInputCount = 10;  // eight analog and two S/PDIF inputs
constexpr uint32_t kOutputCount = 4;  // two analog and two S/PDIF outputs
} // namespace

TarroWinDevice::TarroWinDevice(WinDriverContext& driver, kernel::DeviceObject* systemDevice,
                               FunctionalDevice& functionalDevice)
    : core::TarroBaseDevice(driver),
      AudioClientInterface(),
      mFunctionalDevice(functionalDevice),
      mDeviceMutex(systemDevice->GetKernel(), kDeviceMutexLevel),
      mWinDriver(driver),
      mKernel(systemDevice->GetKernel()),
      mSystemDevice(systemDevice)
{
    LogLabelValue("TarroWinDevice::TarroWinDevice() ", kConstructorMarkHex);
    LogLabelDecimal("TarroWinDevice::TarroWinDevice() ", kConstructorMarkDecimal);
}

TarroWinDevice::~TarroWinDevice()
{
    // The address ranges went at unplug and removal, and the halves with
    // them unless removal never ran.
    if (mHalvesAllocated || AnyMapping()) {
        TarroWinDevice::FreeChannelHalves();
    }
    ReleaseEventHolder(mAsioEvent);
}

void TarroWinDevice::ReleaseEventHolder(EventHolder*& holder)
{
    if (holder == nullptr) {
        return;
    }
    if (holder->mEvent != nullptr) {
        kernel::ObDereferenceObject(holder->mEvent);
    }
    mKernel.GetPool().Free(holder);
    holder = nullptr;
}

uint32_t TarroWinDevice::InitRegisterBase()
{
    // The registers are addressed as offset high 0xFFFF and the register
    // offset as offset low.
    mRegBaseAddress = 0;
    return core::kResultOk;
}

uint32_t TarroWinDevice::BeforeUnPlugRelease() { return core::kResultOk; }

uint32_t TarroWinDevice::CreateRequestHandle(core::RequestHandle& handle)
{
    // Each request here carries its own block; no handle is needed.
    handle = nullptr;
    return core::kResultOk;
}

void TarroWinDevice::ReleaseRequestHandle(core::RequestHandle& handle) { handle = nullptr; }

void TarroWinDevice::Delay(uint32_t microseconds)
{
    const int64_t interval = -int64_t(microseconds) * 10;
    kernel::KeDelayExecutionThread(mKernel, &interval);
}

kernel::DeviceObject* TarroWinDevice::GetLowerDevice() { return nullptr; }

void TarroWinDevice::LogLabelHexValue(const char* label, uint32_t value) { LogLabelValue(label, value); }
void TarroWinDevice::LogLabelDecimalValue(const char* label, int32_t value) { LogLabelDecimal(label, value); }

uint32_t TarroWinDevice::GetBufferFrames() { return BufferFramesInUse(); }
uint32_t TarroWinDevice::GetInputCount() { return kInputCount; }
uint32_t TarroWinDevice::GetOutputCount() { return kOutputCount; }

uint32_t TarroWinDevice::SetUnitSampleRate(uint32_t hz)
{
    SetStreamRate(hz);
    return 0;
}

} // namespace windows
