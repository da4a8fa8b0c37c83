/*
 * Implements one wave device's cyclic miniport. Init binds the port and adapter common, and makes
 * one DMA ring per direction (0 render, 1 capture) registered with the bus driver. It then enters
 * the miniport into the holder's table, and the destructor undoes these steps. The format mutex
 * guards the per-direction existence flags, the shared rate and the sample width. NewStream,
 * TakeRate, StreamGone and the intersection all use it, so a second direction cannot open at
 * another rate.
 */
#include "wdm/WaveMiniport.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Wait.h"
#include "protocol/WdmAudioInterface.h"
#include "wdm/AdapterCommon.h"
#include "wdm/AdapterDevice.h"
#include "wdm/DriverState.h"
#include "wdm/WaveFilter.h"
#include "wdm/WaveStream.h"

namespace wdm {

using namespace portcls;

WaveMiniport::WaveMiniport(kernel::Kernel& kernel) : WdmObject(kernel), mFormatMutex(kernel, 1) {}

WaveMiniport::~WaveMiniport()
{
    // Only an Init that succeeded entered the table.
    if (mInTable) {
        mHolder->ClearWaveMiniport(mDeviceIndex, this);
    }
    ReleaseRings();
    ReleaseAndClear(mPort);
    // Last: the final adapter-common release tears the holder down.
    ReleaseAndClear(mAdapterCommon);
}

kernel::NTSTATUS WaveMiniport::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    // All three interfaces resolve to the same pointer, and each successful query adds one
    // reference.
    if (iid == IID_IUnknown || iid == IID_IMiniport || iid == IID_IMiniportWaveCyclic) {
        *out = static_cast<IMiniportWaveCyclic*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

bool WaveMiniport::PreventAppSRChange() const
{
    // False when there is no holder or the driver object carries no state.
    const DriverState* state = mHolder != nullptr ? DriverStateOf(mHolder->mPortClsDevice->DriverObject) : nullptr;
    return state != nullptr && state->mPreventAppSRChange != 0;
}

kernel::NTSTATUS WaveMiniport::GetDescription(const PCFILTER_DESCRIPTOR** description)
{
    *description = mDeviceIndex >= 1 && mDeviceIndex <= 3 ? &CaptureOnlyWaveFilter() : &FullWaveFilter();
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS WaveMiniport::DataRangeIntersection(uint32_t pinId, const KSDATARANGE* clientRange, const KSDATARANGE* myRange,
                                                     uint32_t outputLength, void* resultFormat, uint32_t* resultLength)
{
    IntersectionState state;
    // The state is snapshotted under the mutex and the intersection runs unlocked on the copy, so
    // it sees one consistent set of flags, rate and width.
    kernel::KeWaitForSingleObject(&mFormatMutex, nullptr);
    state.streamExists[0] = mExists[0];
    state.streamExists[1] = mExists[1];
    state.currentRate = mCurrentRate;
    state.sampleBits = mSampleBits;
    kernel::KeReleaseMutex(&mFormatMutex, false);
    return IntersectWaveRange(pinId, clientRange, myRange, outputLength, resultFormat, resultLength, state);
}

kernel::NTSTATUS WaveMiniport::MakeRing(uint32_t direction, IResourceList* resources)
{
    kernel::NTSTATUS status = mPort->NewMasterDmaChannel(&mChannels[direction], nullptr, resources, kLargestRing, true, false,
                                                         Width32Bits, MaximumDmaSpeed);
    if (!kernel::NT_SUCCESS(status) || mChannels[direction] == nullptr) {
        mChannels[direction] = nullptr;
        // A success that produced no channel is reported as a lack of resources.
        return kernel::NT_SUCCESS(status) ? kernel::STATUS_INSUFFICIENT_RESOURCES : status;
    }
    IDmaChannel* channel = mChannels[direction];
    // Tries 131072, 65536 and so on down to 4096 bytes, six sizes in all; the first allocation
    // that succeeds is kept.
    for (uint32_t size = kLargestRing; size >= kSmallestRing; size /= 2) {
        if (kernel::NT_SUCCESS(channel->AllocateBuffer(size, nullptr))) {
            // The bus driver wraps with a mask: the ring keeps the power-of-two size it was allocated with.
            channel->SetBufferSize(channel->AllocatedBufferSize());
            const protocol::WdmAudioInterface& bus = mHolder->mAudioInterface;
            bus.SetStreamBuffer(bus.Context, mDeviceIndex, uint8_t(direction), channel->SystemAddress(), channel->AllocatedBufferSize());
            mRingRegistered[direction] = true;
            return kernel::STATUS_SUCCESS;
        }
    }
    // The channel stays without a ring, and Init counts that as failure.
    return kernel::STATUS_INSUFFICIENT_RESOURCES;
}

void WaveMiniport::ReleaseRings()
{
    for (uint32_t direction : {0u, 1u}) {
        if (mRingRegistered[direction]) {
            // The bus driver lets go of the ring before it is freed.
            const protocol::WdmAudioInterface& bus = mHolder->mAudioInterface;
            bus.SetStreamBuffer(bus.Context, mDeviceIndex, uint8_t(direction), nullptr, 0);
            mRingRegistered[direction] = false;
        }
        ReleaseAndClear(mChannels[direction]);
    }
}

kernel::NTSTATUS WaveMiniport::Init(IUnknown* adapter, IResourceList* resources, IPortWaveCyclic* port)
{
    // Requires SetDevice first and refuses a second Init while a port is held.
    if (adapter == nullptr || port == nullptr || mHolder == nullptr || mPort != nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    mExists[0] = mExists[1] = false;
    mPort = port;
    mPort->AddRef();
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    mAdapterCommon = AdapterCommonOf(adapter, &status);
    if (mAdapterCommon == nullptr) {
        ReleaseAndClear(mPort);
        return status;
    }
    // Both rings are attempted before either outcome is judged.
    const kernel::NTSTATUS render = MakeRing(0, resources);
    const kernel::NTSTATUS capture = MakeRing(1, resources);
    // Without a render channel the device still captures; a channel without a ring fails it.
    const bool renderFailed = mChannels[0] != nullptr && !kernel::NT_SUCCESS(render);
    if (!kernel::NT_SUCCESS(capture) || renderFailed) {
        ReleaseRings();
        ReleaseAndClear(mAdapterCommon);
        ReleaseAndClear(mPort);
        // A capture failure takes precedence in the returned status.
        return !kernel::NT_SUCCESS(capture) ? capture : render;
    }
    // mInTable tells the destructor to take the miniport back out of the table.
    mHolder->SetWaveMiniport(mDeviceIndex, this);
    mInTable = true;
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS WaveMiniport::TakeRate(uint32_t direction, uint32_t rate)
{
    kernel::KeWaitForSingleObject(&mFormatMutex, nullptr);
    // Only the other direction's stream fixes the rate; a stream that is alone may change it
    // freely.
    if (mExists[direction ^ 1] && rate != mCurrentRate) {
        kernel::KeReleaseMutex(&mFormatMutex, false);
        return kernel::STATUS_INVALID_PARAMETER;
    }
    mCurrentRate = rate;
    kernel::KeReleaseMutex(&mFormatMutex, false);
    // The bus is called after the mutex is released. With the driver's flag set, the rate is
    // recorded but the bus is not asked to change.
    if (!PreventAppSRChange()) {
        const protocol::WdmAudioInterface& bus = mHolder->mAudioInterface;
        bus.ChangeSampleRate(bus.Context, rate);
    }
    return kernel::STATUS_SUCCESS;
}

void WaveMiniport::StreamGone(uint32_t direction)
{
    kernel::KeWaitForSingleObject(&mFormatMutex, nullptr);
    mExists[direction] = false;
    kernel::KeReleaseMutex(&mFormatMutex, false);
}

kernel::NTSTATUS WaveMiniport::NewStream(IMiniportWaveCyclicStream** stream, IUnknown* outer, kernel::PoolType, uint32_t pin,
                                         bool capture, const KSDATAFORMAT* format, IDmaChannel** dmaChannel,
                                         IServiceGroup** serviceGroup)
{
    *stream = nullptr;
    *dmaChannel = nullptr;
    *serviceGroup = nullptr;
    const uint32_t direction = capture ? 1 : 0;
    StreamShape shape;
    kernel::KeWaitForSingleObject(&mFormatMutex, nullptr);
    const bool taken = mExists[direction];
    // Applies the same rule as TakeRate: the other direction's stream fixes the rate.
    const bool otherRate = mExists[direction ^ 1] && kernel::NT_SUCCESS(ValidateFormat(format, &shape)) && shape.rate != mCurrentRate;
    kernel::KeReleaseMutex(&mFormatMutex, false);
    if (taken || !kernel::NT_SUCCESS(ValidateFormat(format, &shape)) || otherRate || mChannels[direction] == nullptr ||
        !mRingRegistered[direction]) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    // Non-paged whatever the pool asked: the period callback reads the stream at DISPATCH_LEVEL.
    WaveStream* created = WdmObject::Create<WaveStream>(mKernel, outer, this, pin, capture);
    if (created == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    kernel::KeWaitForSingleObject(&mFormatMutex, nullptr);
    // The direction is marked taken before Start. If Start fails, the Release below runs the
    // stream's destructor, whose StreamGone clears the flag again.
    mExists[direction] = true;
    mSampleBits = shape.bits;
    kernel::KeReleaseMutex(&mFormatMutex, false);
    const kernel::NTSTATUS status = created->Start(format, shape);
    if (!kernel::NT_SUCCESS(status)) {
        created->Release();
        return status;
    }
    // Published to the holder only once started. The caller gets its own reference to the channel
    // and service group; the stream keeps its own.
    mHolder->SetWaveStream(this, direction, created);
    *stream = created;
    *dmaChannel = created->DmaChannel();
    (*dmaChannel)->AddRef();
    *serviceGroup = created->ServiceGroup();
    (*serviceGroup)->AddRef();
    return kernel::STATUS_SUCCESS;
}

} // namespace wdm
