/*
 * Hooks tests into the device's stream path. PrepareStreams and ReleaseStreams run the setup and
 * teardown steps in order. MoveSamples and ProcessBuffer call the test's callbacks around each
 * buffer move. The four pairing callbacks go through BeforePairing, which can hold them until
 * ReleaseHeldPairings replays them in arrival order.
 */
#include "tests/windows/support/TestVexaDevice.h"

#include <utility>

namespace wintest {

TestVexaDevice::TestVexaDevice(windows::WinDriverContext& driver, kernel::DeviceObject* systemDevice,
                               kernel::DeviceObject* lowerDevice)
    : windows::TarroWinDevice(driver, systemDevice, *this), mLowerDevice(lowerDevice)
{
}

TestVexaDevice::~TestVexaDevice()
{
    // Frees the MIDI and status address ranges when the device is destroyed.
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
    // Streams are stopped and outstanding buffer completions waited for before any isochronous
    // resources, handles or packet memory are freed.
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
    if (mBeforeMove) {
        mBeforeMove(half, outputList);
    }
    TarroWinDevice::MoveSamples(half, inputList, outputList);
    mMovedHalf = half;
}

// The move's work after the period lock is part of it.
void TestVexaDevice::ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle)
{
    // The half is reset first, so mAfterMove fires only when this call really moved samples, and
    // with the half MoveSamples received.
    mMovedHalf.reset();
    TarroWinDevice::ProcessBuffer(half, rxStartCycle, txStartCycle);
    if (mMovedHalf && mAfterMove) {
        mAfterMove(*mMovedHalf);
    }
}

bool TestVexaDevice::BeforePairing(uint32_t list)
{
    if (mHoldPairings) {
        mHeldPairings.push_back(list);
        // A held callback is recorded by its list. Returning false keeps the caller from running
        // the base handler.
        return false;
    }
    if (mOnPairing) {
        mOnPairing(list);
    }
    return true;
}

void TestVexaDevice::ReleaseHeldPairings()
{
    // The flag is cleared first, so the replayed callbacks pass through BeforePairing instead of
    // being held again.
    mHoldPairings = false;
    // The callbacks are replayed at dispatch level, as the completions' DPCs would run them.
    kernel::IrqlScope completion(kernel::Irql::Dispatch);
    // The held list is taken and emptied in one step, then replayed in arrival order. For example,
    // receive A held before transmit A replays receive A first.
    for (uint32_t list : std::exchange(mHeldPairings, {})) {
        switch (list) {
        case kReceiveA: HandleInputBufferACallback(); break;
        case kReceiveB: HandleInputBufferBCallback(); break;
        case kTransmitA: HandleOutputBufferACallback(); break;
        case kTransmitB: HandleOutputBufferBCallback(); break;
        }
    }
}

void TestVexaDevice::HandleInputBufferACallback()
{
    if (BeforePairing(kReceiveA)) {
        TarroWinDevice::HandleInputBufferACallback();
    }
}

void TestVexaDevice::HandleInputBufferBCallback()
{
    if (BeforePairing(kReceiveB)) {
        TarroWinDevice::HandleInputBufferBCallback();
    }
}

void TestVexaDevice::HandleOutputBufferACallback()
{
    if (BeforePairing(kTransmitA)) {
        TarroWinDevice::HandleOutputBufferACallback();
    }
}

void TestVexaDevice::HandleOutputBufferBCallback()
{
    if (BeforePairing(kTransmitB)) {
        TarroWinDevice::HandleOutputBufferBCallback();
    }
}

} // namespace wintest
