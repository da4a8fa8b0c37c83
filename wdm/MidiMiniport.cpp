/*
 * Implements one cable's MIDI miniport for Port Class. Init takes a port reference, allocates the
 * FIFO and service group, and only then enters the holder's table, after which MIDIInputCallback
 * can feed PutInput. A capture stream sets the capture state, drains input with TakeInput and is
 * woken through the service group. Stream counts and capture state live under the FIFO's lock,
 * which they share with Service; Service throws away input when no capture stream exists.
 */
#include "wdm/MidiMiniport.h"

#include "wdm/AdapterCommon.h"
#include "wdm/AdapterDevice.h"
#include "wdm/MidiStream.h"

#include <new>

namespace wdm {

using namespace portcls;

namespace {

// {185FEDF8-9905-11D1-95A9-00C04FB925D3}: the MIDI streaming pins' name.
constexpr kernel::GUID kMidiPinName = {0x185FEDF8, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

// One music range serves the streaming pins and one MIDI bus range serves the bridge pins, each
// listed in its own one-entry array.
constexpr KSDATARANGE_MUSIC kMidiRange = {
    {sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE},
    KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF, 0};
constexpr KSDATARANGE kMidiBusRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI_BUS,
                                       KSDATAFORMAT_SPECIFIER_NONE};
const KSDATARANGE* const kMidiRanges[] = {&kMidiRange.DataRange};
const KSDATARANGE* const kMidiBusRanges[] = {&kMidiBusRange};

// The first three fields are the global and per-filter instance limits and the per-filter minimum.
// Render allows 2 and capture allows 1, matching kMaxRenderStreams and kMaxCaptureStreams.
constexpr PCPIN_DESCRIPTOR RenderPin = {2, 2, 0, nullptr, {1, kMidiRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, &kMidiPinName}};
constexpr PCPIN_DESCRIPTOR RenderBridge = {0, 0, 0, nullptr, {1, kMidiBusRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr}};
constexpr PCPIN_DESCRIPTOR CapturePin = {1, 1, 0, nullptr, {1, kMidiRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, &kMidiPinName}};
constexpr PCPIN_DESCRIPTOR CaptureBridge = {0, 0, 0, nullptr, {1, kMidiBusRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr}};

// The full filter has pin 0 render, pin 1 render bridge, pin 2 capture and pin 3 capture bridge,
// with connections running 0 to 1 and 3 to 2. The capture-only filter renumbers these to 0 capture
// and 1 bridge, with 1 feeding 0.
const PCPIN_DESCRIPTOR kFullPins[] = {RenderPin, RenderBridge, CapturePin, CaptureBridge};
const PCPIN_DESCRIPTOR kCapturePins[] = {CapturePin, CaptureBridge};
const PCCONNECTION_DESCRIPTOR kFullConnections[] = {{PCFILTER_NODE, 0, PCFILTER_NODE, 1}, {PCFILTER_NODE, 3, PCFILTER_NODE, 2}};
const PCCONNECTION_DESCRIPTOR kCaptureConnections[] = {{PCFILTER_NODE, 1, PCFILTER_NODE, 0}};

const PCFILTER_DESCRIPTOR kFullFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 4, kFullPins, sizeof(PCNODE_DESCRIPTOR), 0, nullptr, 2, kFullConnections, 0, nullptr};
const PCFILTER_DESCRIPTOR kCaptureFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 2, kCapturePins, sizeof(PCNODE_DESCRIPTOR), 0, nullptr, 1, kCaptureConnections, 0, nullptr};

} // namespace

MidiMiniport::MidiMiniport(kernel::Kernel& kernel) : WdmObject(kernel) {}

MidiMiniport::~MidiMiniport()
{
    // Leaving the table first waits out callbacks, so none can be in PutInput when the FIFO is
    // freed below.
    if (mInTable) {
        mHolder->ClearMidiMiniport(mCable, this);
    }
    if (mFifo != nullptr) {
        mFifo->~MidiFifo();
        kernel::ExFreePoolWithTag(mKernel, mFifo, kWdmTag);
        mFifo = nullptr;
    }
    ReleaseAndClear(mGroup);
    ReleaseAndClear(mPort);
    // Last: the final adapter-common release tears the holder down.
    ReleaseAndClear(mAdapterCommon);
}

kernel::NTSTATUS MidiMiniport::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IMiniport || iid == IID_IMiniportMidi) {
        *out = static_cast<IMiniportMidi*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

kernel::NTSTATUS MidiMiniport::GetDescription(const PCFILTER_DESCRIPTOR** description)
{
    *description = mCable == 5 || mCable == 6 ? &kCaptureFilter : &kFullFilter;
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS MidiMiniport::DataRangeIntersection(uint32_t, const KSDATARANGE*, const KSDATARANGE*, uint32_t, void*, uint32_t*)
{
    return kernel::STATUS_NOT_IMPLEMENTED;
}

kernel::NTSTATUS MidiMiniport::Init(IUnknown* adapter, IResourceList* resources, IPortMidi* port, IServiceGroup** serviceGroup)
{
    *serviceGroup = nullptr;
    // resources is only checked for null; a null one reports a configuration error before any
    // other argument is looked at.
    if (resources == nullptr) {
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    // A null mHolder means SetCable was not called; an mPort that is already set means Init
    // already ran.
    if (port == nullptr || mHolder == nullptr || mPort != nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    mPort = port;
    mPort->AddRef();
    kernel::NTSTATUS ignored = kernel::STATUS_SUCCESS;
    // The adapter-common reference is optional: a failed query leaves it null and Init goes on.
    mAdapterCommon = adapter != nullptr ? AdapterCommonOf(adapter, &ignored) : nullptr;
    mCaptureState = KSSTATE_STOP;
    kernel::NTSTATUS status = kernel::STATUS_SUCCESS;
    void* memory = kernel::ExAllocatePoolZero(mKernel, kernel::PoolType::NonPaged, sizeof(MidiFifo), kWdmTag);
    if (memory == nullptr) {
        status = kernel::STATUS_INSUFFICIENT_RESOURCES;
    } else {
        mFifo = new (memory) MidiFifo;
        mRenderCount = mCaptureCount = 0;
        status = PcNewServiceGroup(&mGroup, nullptr);
        // A success status with no group is treated as out of memory.
        if (kernel::NT_SUCCESS(status) && mGroup == nullptr) {
            status = kernel::STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    if (!kernel::NT_SUCCESS(status)) {
        // Everything taken so far is given back, leaving the miniport as if Init had never run.
        if (mFifo != nullptr) {
            mFifo->~MidiFifo();
            kernel::ExFreePoolWithTag(mKernel, mFifo, kWdmTag);
            mFifo = nullptr;
        }
        ReleaseAndClear(mGroup);
        ReleaseAndClear(mAdapterCommon);
        ReleaseAndClear(mPort);
        return status;
    }
    // One reference stays in mGroup, and the added one goes to the caller.
    mGroup->AddRef();
    *serviceGroup = mGroup;
    mPort->RegisterServiceGroup(mGroup);
    // Entering the table comes last, so the MIDI input callback only ever sees a miniport with its
    // FIFO, port and group in place.
    mHolder->SetMidiMiniport(mCable, this);
    mInTable = true;
    return kernel::STATUS_SUCCESS;
}

void MidiMiniport::Service()
{
    if (mFifo == nullptr) {
        return;
    }
    // Input that no capture stream will read.
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    // Checked under the FIFO lock, where NewStream and StreamGone change the count.
    if (mCaptureCount == 0) {
        mFifo->Empty();
    }
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
}

kernel::NTSTATUS MidiMiniport::NewStream(IMiniportMidiStream** stream, IUnknown* outer, kernel::PoolType, uint32_t, bool capture,
                                         const KSDATAFORMAT*, IServiceGroup** serviceGroup)
{
    *stream = nullptr;
    if (serviceGroup != nullptr) {
        *serviceGroup = nullptr;
    }
    if (mFifo == nullptr) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    // The counts are taken under the FIFO lock, where Service reads them.
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    // A slot is reserved before the stream is built. With two render streams open a third is
    // refused, and one capture stream blocks any other.
    uint16_t& count = capture ? mCaptureCount : mRenderCount;
    const bool allowed = count < (capture ? kMaxCaptureStreams : kMaxRenderStreams);
    if (allowed) {
        ++count;
    }
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
    if (!allowed) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    MidiStream* created = WdmObject::Create<MidiStream>(mKernel, outer, this, capture);
    if (created == nullptr) {
        // Gives back the slot reserved above.
        StreamGone(capture);
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    // Only capture streams get the service group, as an added reference.
    if (capture && serviceGroup != nullptr) {
        mGroup->AddRef();
        *serviceGroup = mGroup;
    }
    *stream = created;
    return kernel::STATUS_SUCCESS;
}

void MidiMiniport::StreamGone(bool capture)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    uint16_t& count = capture ? mCaptureCount : mRenderCount;
    if (count > 0) {
        --count;
    }
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
}

uint32_t MidiMiniport::TakeInput(uint8_t* into, uint32_t length)
{
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    const uint32_t taken = mFifo->Take(into, length);
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
    return taken;
}

kernel::NTSTATUS MidiMiniport::SendEvent(uint8_t header, uint8_t byte1, uint8_t byte2, uint8_t byte3)
{
    // Without a holder, or without a send function in the bus interface, the event fails as not
    // connected.
    if (mHolder == nullptr || mHolder->mAudioInterface.SendMIDIEvent == nullptr) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    return mHolder->mAudioInterface.SendMIDIEvent(mHolder->mAudioInterface.Context, header, byte1, byte2, byte3);
}

bool MidiMiniport::PutInput(const uint8_t* bytes, uint32_t count)
{
    if (mFifo == nullptr) {
        return false;
    }
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    // The state is read under the same lock SetCaptureState writes it under, so input arriving
    // during a stop never refills the emptied FIFO.
    const bool running = mCaptureState == KSSTATE_RUN;
    if (running) {
        mFifo->Put(bytes, count);
    }
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
    return running;
}

void MidiMiniport::NotifyPort()
{
    if (mPort != nullptr && mGroup != nullptr) {
        mPort->Notify(mGroup);
    }
}

uint32_t MidiMiniport::FifoCount()
{
    if (mFifo == nullptr) {
        return 0;
    }
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    const uint32_t count = mFifo->Count();
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
    return count;
}

void MidiMiniport::SetCaptureState(KSSTATE state)
{
    if (mFifo == nullptr) {
        return;
    }
    kernel::Irql old;
    kernel::KeAcquireSpinLock(&mFifo->mLock, &old);
    mCaptureState = state;
    // Stopping discards what was captured; other states keep the FIFO's contents.
    if (state == KSSTATE_STOP) {
        mFifo->Empty();
    }
    kernel::KeReleaseSpinLock(&mFifo->mLock, old);
}

} // namespace wdm
