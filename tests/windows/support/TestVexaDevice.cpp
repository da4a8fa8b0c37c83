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

void TestVexaDevice::PrepareStreams()
{
    AllocatePacketMemory();
    OpenRegisterAccess();
    CreatePurposeHandles();
    CreateMainUnitStreams();
    AllocatePacketPages();
    CarveAllPacketSlots();
    InitStreamState();
}

void TestVexaDevice::ReleaseStreams()
{
    StopIsochStreams();
    WaitForBufferCompletions();
    FreeIsochResources(mInputStream, core::StreamDirection::Input);
    FreeIsochResources(mOutputStream, core::StreamDirection::Output);
    ReleaseHandlesStreamsAndRanges();
    ReleasePacketPages();
    FreePacketMemory();
}

void TestVexaDevice::MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList)
{
    TarroWinDevice::MoveSamples(half, inputList, outputList);
    mMovedHalf = half;
}

// The move's work after the period lock is part of it.
void TestVexaDevice::ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle)
{
    mMovedHalf.reset();
    TarroWinDevice::ProcessBuffer(half, rxStartCycle, txStartCycle);
    if (mMovedHalf && mAfterMove) {
        mAfterMove(*mMovedHalf);
    }
}

void TestVexaDevice::HandleInputBufferACallback()
{
    if (mOnPairing) {
        mOnPairing(kReceiveA);
    }
    TarroWinDevice::HandleInputBufferACallback();
}

void TestVexaDevice::HandleInputBufferBCallback()
{
    if (mOnPairing) {
        mOnPairing(kReceiveB);
    }
    TarroWinDevice::HandleInputBufferBCallback();
}

void TestVexaDevice::HandleOutputBufferACallback()
{
    if (mOnPairing) {
        mOnPairing(kTransmitA);
    }
    TarroWinDevice::HandleOutputBufferACallback();
}

void TestVexaDevice::HandleOutputBufferBCallback()
{
    if (mOnPairing) {
        mOnPairing(kTransmitB);
    }
    TarroWinDevice::HandleOutputBufferBCallback();
}

} // namespace wintest
