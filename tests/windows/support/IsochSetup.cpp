/*
 * Sets up the isochronous stream fixture. The constructor makes the filter the device's lower
 * device and then prepares the streams. The destructor releases the streams and then restores the
 * unit device as the lower device.
 */
#include "tests/windows/support/IsochSetup.h"

namespace wintest {

IsochSetup::IsochSetup() : mDevice(mMachine.StartedDevice())
{
    mDevice.SetLowerDevice(mFilter.Device());
    mDevice.PrepareStreams();
}

IsochSetup::~IsochSetup()
{
    mDevice.ReleaseStreams();
    // This runs after ReleaseStreams, so the release's requests still pass through the filter and
    // are noted.
    mDevice.SetLowerDevice(mMachine.mUnitDevice);
}

uint32_t IsochSetup::AllocateBoth()
{
    // Input is allocated first. If it fails, its code is returned and output is never attempted.
    const uint32_t input = mDevice.AllocateIsochResources(mDevice.InputStream(), core::StreamDirection::Input);
    if (input != core::kResultOk) {
        return input;
    }
    return mDevice.AllocateIsochResources(mDevice.OutputStream(), core::StreamDirection::Output);
}

std::map<kernel::PoolTag, uint64_t> IsochSetup::HeldByTag() const
{
    std::map<kernel::PoolTag, uint64_t> held;
    for (kernel::PoolTag tag : {kernel::PoolTagOf("Wdm "), kernel::PoolTagOf("Mdl "), kernel::PoolTagOf("Irp "),
                                kernel::PoolTagOf("New ")}) {
        held[tag] = mMachine.Held(tag);
    }
    return held;
}

} // namespace wintest
