#include "tests/windows/support/TestVexaDevice.h"

namespace wintest {

TestVexaDevice::TestVexaDevice(windows::WinDriverContext& driver, kernel::DeviceObject* systemDevice,
                               kernel::DeviceObject* lowerDevice)
    : windows::TarroWinDevice(driver, systemDevice, *this), mLowerDevice(lowerDevice)
{
}

TestVexaDevice::~TestVexaDevice()
{
    FreeFWMemorySpace(mMidiRange);
    FreeFWMemorySpace(mStatusRange);
}

} // namespace wintest
