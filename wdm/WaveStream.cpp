/*
 * Implements one stream of a wave device by relaying Port Class calls to the bus driver's stream
 * interface. The miniport's NewStream constructs it and calls Start, which takes the direction's
 * DMA channel, makes a service group, stops the bus slot and applies the format. State changes
 * reach the bus under the adapter common's stream-state mutex. Format changes pass through the
 * miniport's TakeRate, so both directions agree on one rate.
 */
#include "wdm/WaveStream.h"

#include "platform/kernel/Wait.h"
#include "protocol/WdmAudioInterface.h"
#include "wdm/AdapterCommon.h"
#include "wdm/AdapterDevice.h"
#include "wdm/WaveMiniport.h"

#include <cstring>

namespace wdm {

using namespace portcls;

namespace {

protocol::StreamFormatCode WidthFlag(uint32_t bits)
{
    // Any other width maps to 0; ValidateFormat admits only these three.
    return bits == 16 ? protocol::STREAM_16BIT : bits == 24 ? protocol::STREAM_24BIT : bits == 32 ? protocol::STREAM_32BIT : 0;
}

} // namespace

WaveStream::WaveStream(kernel::Kernel& kernel, WaveMiniport* miniport, uint32_t pin, bool capture)
    : WdmObject(kernel), mMiniport(miniport), mPin(pin), mCapture(capture), mDeviceIndex(miniport->DeviceIndex())
{
    // Keeps the miniport alive for the stream's life; it is released last in the destructor.
    mMiniport->AddRef();
}

WaveStream::~WaveStream()
{
    // The period callback can no longer find this stream once this returns.
    if (mMiniport->Holder() != nullptr) {
        mMiniport->Holder()->ClearWaveStream(mMiniport, Direction());
    }
    // A stream that never left stop sends nothing more.
    if (mState != KSSTATE_STOP && mMiniport->Holder() != nullptr) {
        SendState(protocol::STREAM_STOP);
    }
    // Frees the direction so NewStream can create another stream.
    mMiniport->StreamGone(Direction());
    ReleaseAndClear(mGroup);
    ReleaseAndClear(mDma);
    ReleaseAndClear(mMiniport);
}

kernel::NTSTATUS WaveStream::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IMiniportWaveCyclicStream) {
        *out = static_cast<IMiniportWaveCyclicStream*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

kernel::NTSTATUS WaveStream::Start(const KSDATAFORMAT* format, const StreamShape& shape)
{
    // Shares the miniport's channel for this direction, holding its own reference.
    mDma = mMiniport->Channel(Direction());
    mDma->AddRef();
    const kernel::NTSTATUS status = PcNewServiceGroup(&mGroup, nullptr);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    if (mGroup == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    mShape = shape;
    SendState(protocol::STREAM_STOP);
    mState = KSSTATE_STOP;
    SetFormat(format);
    return kernel::STATUS_SUCCESS;
}

void WaveStream::SendState(uint32_t state)
{
    const protocol::WdmAudioInterface& bus = mMiniport->Holder()->mAudioInterface;
    kernel::Mutex& mutex = mMiniport->Common()->StreamStateMutex();
    kernel::KeWaitForSingleObject(&mutex, nullptr);
    // Run is the only state that also sends the format, so a format changed while stopped or
    // paused reaches the bus at the next run. Example: stereo 24-bit capture sends 2 +
    // STREAM_24BIT + STREAM_CAPTURE.
    if (state == protocol::STREAM_RUN) {
        // The stream's own width and channels; the capture flag for capture.
        const protocol::StreamFormatCode code =
            mShape.channels + WidthFlag(mShape.bits) + (mCapture ? protocol::STREAM_CAPTURE : 0);
        bus.SetStreamFormat(bus.Context, mDeviceIndex, code, 2);
    }
    bus.SetStreamState(bus.Context, mDeviceIndex, mCapture ? 1 : 0, state);
    kernel::KeReleaseMutex(&mutex, false);
}

kernel::NTSTATUS WaveStream::SetFormat(const KSDATAFORMAT* format)
{
    // A running stream's format cannot change.
    if (mState == KSSTATE_RUN) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    StreamShape shape;
    kernel::NTSTATUS status = ValidateFormat(format, &shape);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    // A paused position counts bytes of the old frames.
    if (mState != KSSTATE_STOP && shape.FrameBytes() != mShape.FrameBytes()) {
        // Example: paused stereo 16-bit (4-byte frames) may move to mono 32-bit, but not to stereo
        // 24-bit (6 bytes).
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    // The rate is checked before mShape changes, so a refused rate leaves the stream as it was.
    status = mMiniport->TakeRate(Direction(), shape.rate);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    mShape = shape;
    return kernel::STATUS_SUCCESS;
}

uint32_t WaveStream::SetNotificationFreq(uint32_t interval, uint32_t* framingSize)
{
    // Stored on the miniport, so both streams of the device share the last value set.
    mMiniport->mNotificationInterval = interval;
    uint32_t frames = 0;
    const protocol::WdmAudioInterface& bus = mMiniport->Holder()->mAudioInterface;
    bus.GetPeriodFrames(bus.Context, &frames);
    // The framing size is the bus's period in bytes; for example, 480 frames of 4 bytes give 1920.
    if (framingSize != nullptr) {
        *framingSize = frames * mShape.FrameBytes();
    }
    return interval;
}

kernel::NTSTATUS WaveStream::SetState(KSSTATE state)
{
    // Acquire is handled as pause.
    if (state == KSSTATE_ACQUIRE) {
        state = KSSTATE_PAUSE;
    }
    if (state == mState) {
        return kernel::STATUS_SUCCESS;
    }
    switch (state) {
    case KSSTATE_STOP:
        SendState(protocol::STREAM_STOP);
        break;
    case KSSTATE_PAUSE:
        SendState(protocol::STREAM_PAUSE);
        break;
    case KSSTATE_RUN:
        SendState(protocol::STREAM_RUN);
        break;
    // Any other state is recorded without a bus call.
    default:
        break;
    }
    mState = state;
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS WaveStream::GetPosition(uint32_t* position)
{
    const protocol::WdmAudioInterface& bus = mMiniport->Holder()->mAudioInterface;
    const uint32_t size = mDma->BufferSize();
    *position = bus.GetStreamPosition(bus.Context, mDeviceIndex, mCapture ? 1 : 0) & (size != 0 ? size - 1 : 0);
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS WaveStream::NormalizePhysicalPosition(int64_t* position)
{
    const uint32_t frameBytes = mShape.FrameBytes();
    const uint32_t rate = mMiniport->CurrentRate();
    if (frameBytes == 0 || rate == 0) {
        *position = 0;
        return kernel::STATUS_SUCCESS;
    }
    *position = int64_t(10000000u / frameBytes) * *position / int64_t(rate);
    return kernel::STATUS_SUCCESS;
}

void WaveStream::Silence(void* buffer, uint32_t byteCount)
{
    if (buffer != nullptr) {
        std::memset(buffer, 0, byteCount);
    }
}

} // namespace wdm
