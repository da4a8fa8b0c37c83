// The ends of the four packet lists. A completed list goes to the core's
// pairing, which runs the engine once both lists of a half are back; a list
// that failed or was cancelled is not parsed, and asks for the streams to be
// reinitialised only while they are meant to run (an orderly stop cancels
// every list on purpose).
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Status.h"

namespace windows {

void TarroWinDevice::InputCompletionA(void* device, int32_t status)
{
    static_cast<TarroWinDevice*>(device)->ListCompleted(kReceiveA, status);
}

void TarroWinDevice::InputCompletionB(void* device, int32_t status)
{
    static_cast<TarroWinDevice*>(device)->ListCompleted(kReceiveB, status);
}

void TarroWinDevice::OutputCompletionA(void* device, int32_t status)
{
    static_cast<TarroWinDevice*>(device)->ListCompleted(kTransmitA, status);
}

void TarroWinDevice::OutputCompletionB(void* device, int32_t status)
{
    static_cast<TarroWinDevice*>(device)->ListCompleted(kTransmitB, status);
}

void TarroWinDevice::ListCompleted(uint32_t list, int32_t status)
{
    // Counted before the flag clears, so that a teardown waiting for both
    // never sees this completion as over while it still runs.
    mCompletionsInProgress.fetch_add(1);
    mListPending[list] = 0;
    if (kernel::NT_SUCCESS(status)) {
        switch (list) {
        case kReceiveA: HandleInputBufferACallback(); break;
        case kReceiveB: HandleInputBufferBCallback(); break;
        case kTransmitA: HandleOutputBufferACallback(); break;
        case kTransmitB: HandleOutputBufferBCallback(); break;
        }
    } else if (mStreamsRunning) {
        SignalForIsocReinitialize();
    }
    mCompletionsInProgress.fetch_sub(1);
    // Last: once released, removal may free the device.
    mFunctionalDevice.DecrementOutstandingRequests();
}

} // namespace windows
