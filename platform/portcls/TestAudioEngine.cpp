/*
 * Drives Port Class subdevices the way the kernel-streaming layer would. It finds them on an
 * adapter's physical device, checks their descriptors, answers intersection and property requests,
 * and opens wave-cyclic pins whose streams it then steps through states and services. Each opened
 * pin is a Pin kept in mPins and never erased; its index is the handle, so closing a pin leaves a
 * closed entry rather than shifting later handles. Each pin joins the service group the miniport
 * returned, and every service reads the stream position, then writes a pattern ahead into the DMA
 * ring (render) or copies arrived frames out of it (capture). A pin's mutex guards its ring,
 * counters and stream pointer between the service thread and the engine's calls.
 */
#include "platform/portcls/TestAudioEngine.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NarrowText.h"
#include "platform/portcls/PortClsDevice.h"
#include "platform/portcls/PortObjects.h"
#include "platform/portcls/RefCount.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace portcls {

namespace {

const Subdevice* FindSubdevice(kernel::DeviceObject* physical, const std::u16string& name)
{
    PortClsDevice* device = PortClsDevice::OnPhysical(physical);
    return device != nullptr ? device->Find(name) : nullptr;
}

bool SameGuid(const GUID& a, const GUID& b) { return a == b; }

// Whether a client's format lies within one of the pin's ranges, as kernel
// streaming checks before it asks the miniport for a stream.
bool WithinPinRanges(const PCPIN_DESCRIPTOR& pin, const std::vector<uint8_t>& bytes)
{
    // Fewer bytes than a KSDATAFORMAT can match no range.
    if (bytes.size() < sizeof(KSDATAFORMAT)) {
        return false;
    }
    KSDATAFORMAT format;
    std::memcpy(&format, bytes.data(), sizeof format);
    // A range is tried only if major format, subformat and specifier all match; the first range
    // that accepts the format wins.
    for (uint32_t r = 0; r < pin.KsPinDescriptor.DataRangesCount; ++r) {
        const KSDATARANGE* range = pin.KsPinDescriptor.DataRanges[r];
        if (!SameGuid(range->MajorFormat, format.MajorFormat) || !SameGuid(range->SubFormat, format.SubFormat) ||
            !SameGuid(range->Specifier, format.Specifier)) {
            continue;
        }
        // A range too short to be an audio range, or one with no specifier, has no limits to
        // check, so the GUID match alone accepts.
        if (range->FormatSize < sizeof(KSDATARANGE_AUDIO) || SameGuid(range->Specifier, KSDATAFORMAT_SPECIFIER_NONE)) {
            return true;
        }
        // Without a WAVEFORMATEX after the header the audio limits cannot be read, so this range
        // is skipped and later ranges are still tried.
        if (bytes.size() < sizeof(KSDATAFORMAT_WAVEFORMATEX)) {
            continue;
        }
        const auto* audio = reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
        WAVEFORMATEX wave;
        std::memcpy(&wave, bytes.data() + sizeof(KSDATAFORMAT), sizeof wave);
        // Channels are bounded only from above, bits and rate on both sides; 2 channels, 16 bits
        // and 48000 Hz pass a range of at most 2 channels, 16 to 16 bits and 44100 to 48000 Hz.
        if (wave.nChannels <= audio->MaximumChannels && wave.wBitsPerSample >= audio->MinimumBitsPerSample &&
            wave.wBitsPerSample <= audio->MaximumBitsPerSample && wave.nSamplesPerSec >= audio->MinimumSampleFrequency &&
            wave.nSamplesPerSec <= audio->MaximumSampleFrequency) {
            return true;
        }
    }
    return false;
}

} // namespace

// The low bits-3 bits carry the frame; for 16 bits the mask is 8191.
uint32_t EnginePatternFrameMask(uint32_t bits) { return (uint32_t(1) << (bits - 3)) - 1; }

uint32_t EnginePatternValue(uint32_t bits, uint32_t channel, uint64_t frame)
{
    // The channel plus one sits above the frame bits: at 16 bits, channel 0 gives 8192 to 16383
    // and channel 1 gives 16384 to 24575, never zero and below the sign bit, and the frame part
    // wraps every 8192 frames.
    return (channel + 1) << (bits - 3) | (uint32_t(frame) & EnginePatternFrameMask(bits));
}

std::vector<uint8_t> FormatBytes(const WaveFormat& format)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE record{};
    // Both layouts are built in one extensible record and only the first size bytes are copied
    // out, so a plain format drops the extensible tail.
    const uint32_t size = format.extensible ? sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) : sizeof(KSDATAFORMAT_WAVEFORMATEX);
    record.DataFormat.FormatSize = size;
    record.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    record.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    record.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEXTENSIBLE& wave = record.WaveFormatExt;
    wave.Format.wFormatTag = format.extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wave.Format.nChannels = format.channels;
    wave.Format.nSamplesPerSec = format.rate;
    wave.Format.wBitsPerSample = format.bits;
    // For 2 channels at 16 bits this is 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
    wave.Format.nBlockAlign = uint16_t(format.channels * format.bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * format.rate;
    record.DataFormat.SampleSize = wave.Format.nBlockAlign;
    if (format.extensible) {
        // 22 is the byte count of the extensible fields after WAVEFORMATEX; the channel mask is
        // front center for mono and front left plus front right otherwise.
        wave.Format.cbSize = 22;
        wave.wValidBitsPerSample = format.bits;
        wave.dwChannelMask = format.channels == 1 ? 4 : 3;
        wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), &record, size);
    return bytes;
}

class TestAudioEngine::Pin final : public IServiceSink {
public:
    // From this period length the bus driver holds a run's first period back.
    static constexpr uint32_t kLongPeriodFrames = 512;

    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IServiceSink ? this : nullptr;
        return *out != nullptr ? (AddRef(), kernel::STATUS_SUCCESS) : kernel::STATUS_INVALID_PARAMETER;
    }
    // The engine owns its pins; the group's references only count.
    PORTCLS_REFCOUNT()

    void RequestService() override
    {
        // The lock is held for the whole service, so ClosePin, SetState and Counts see either none
        // or all of its updates.
        std::lock_guard guard(mLock);
        // Counted even when the stream is gone or its position fails, so notifications can
        // outnumber the services that moved data.
        ++mCounts.notifications;
        uint32_t position = 0;
        if (mStream == nullptr || !kernel::NT_SUCCESS(mStream->GetPosition(&position)) || mRingSize == 0) {
            return;
        }
        // Masking by the ring size turns the wrapped offset into a forward advance, which holds
        // for a power-of-two ring; with a 4096-byte ring, a last offset of 4000 and a new offset
        // of 96, the advance is 192.
        const uint32_t advance = (position - mLastPosition) & (mRingSize - 1);
        mLastPosition = position;
        mCounts.positionBytes += advance;
        int64_t normalized = int64_t(mCounts.positionBytes);
        // NormalizePhysicalPosition gives 100-nanosecond units, hence the division by 1e7; on
        // failure the previous seconds stay.
        if (kernel::NT_SUCCESS(mStream->NormalizePhysicalPosition(&normalized))) {
            mCounts.seconds = double(normalized) / 1e7;
        }
        // A format that TakeFormat could not size leaves the frame size at zero, so the position
        // is tracked but no data moves.
        if (mFrameBytes == 0) {
            return;
        }
        if (mCapture) {
            CopyOut();
        } else {
            FillAhead();
        }
    }

    // Where the bus has read the ring up to: a period past the position it
    // reports, or a period short of it while a long period warms up; before
    // it reports one, nothing.
    uint64_t ReadBytes() const
    {
        // With 480 framing frames of 4 bytes, the period is 1920 bytes and a position of 3840
        // reads as 5760; with 1024 frames (4096 bytes), a position of 3000 reads as 0 and a
        // position of 8192 reads as 4096.
        const uint64_t period = uint64_t(mFramingFrames) * mFrameBytes;
        if (mCounts.positionBytes == 0) {
            return 0;
        }
        if (mFramingFrames < kLongPeriodFrames) {
            return mCounts.positionBytes + period;
        }
        return mCounts.positionBytes > period ? mCounts.positionBytes - period : 0;
    }

    // At most a ring ahead of what the bus has read, so no byte it has yet to read is overwritten.
    void FillAhead()
    {
        // A position past the last frame written counts as one gap, and writing resumes at the
        // position rather than filling frames already passed.
        const uint64_t played = mCounts.positionBytes / mFrameBytes;
        if (played > mWritten) {
            ++mCounts.gaps;
            mWritten = played;
        }
        // Keeps written frames exactly one ring ahead of ReadBytes; mRingSize is in bytes, so it
        // is added before dividing into frames.
        const uint64_t target = (ReadBytes() + mRingSize) / mFrameBytes;
        const uint32_t sampleBytes = mFormat.bits / 8;
        for (; mWritten < target; ++mWritten) {
            for (uint32_t k = 0; k < mFormat.channels; ++k) {
                // Channels past the second repeat the pattern of channel 0 or 1 by parity.
                const uint32_t value = EnginePatternValue(mFormat.bits, k & 1, mWritten);
                for (uint32_t b = 0; b < sampleBytes; ++b) {
                    // Samples are stored little-endian, byte b of the value at byte b of the
                    // sample, and the ring offset wraps with the power-of-two mask.
                    mRing[(mWritten * mFrameBytes + k * sampleBytes + b) & (mRingSize - 1)] = uint8_t(value >> (8 * b));
                }
            }
            ++mCounts.frames;
        }
    }

    void CopyOut()
    {
        // More than a ring's worth of uncopied frames means the oldest were overwritten, so one
        // gap is counted and copying restarts one ring behind the position.
        const uint64_t arrived = mCounts.positionBytes / mFrameBytes;
        const uint64_t capacity = mRingSize / mFrameBytes;
        if (arrived > mCopied + capacity) {
            ++mCounts.gaps;
            mCopied = arrived - capacity;
        }
        const uint32_t sampleBytes = mFormat.bits / 8;
        for (; mCopied < arrived; ++mCopied) {
            // Only the first two channels are kept, one vector each in mCaptured.
            for (uint32_t k = 0; k < mFormat.channels && k < 2; ++k) {
                uint32_t value = 0;
                for (uint32_t b = 0; b < sampleBytes; ++b) {
                    value |= uint32_t(mRing[(mCopied * mFrameBytes + k * sampleBytes + b) & (mRingSize - 1)]) << (8 * b);
                }
                // Left-justified so that different depths compare alike: a 16-bit sample 0x1234
                // becomes 0x12340000.
                mCaptured[k].push_back(value << (32 - mFormat.bits));
            }
            ++mCounts.frames;
        }
    }

    void TakeFormat(const std::vector<uint8_t>& bytes)
    {
        // A shorter format keeps the previous mFormat but still recomputes mFrameBytes from it.
        if (bytes.size() >= sizeof(KSDATAFORMAT_WAVEFORMATEX)) {
            WAVEFORMATEX wave;
            std::memcpy(&wave, bytes.data() + sizeof(KSDATAFORMAT), sizeof wave);
            mFormat = {wave.nSamplesPerSec, wave.wBitsPerSample, wave.nChannels, wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE};
        }
        const uint32_t sampleBytes = mFormat.bits % 8 == 0 ? mFormat.bits / 8 : 0;
        // Only whole-byte samples of 2 to 4 bytes give a frame size, so 8-bit or 20-bit formats
        // give 0; 2 channels at 24 bits give 6.
        mFrameBytes = sampleBytes >= 2 && sampleBytes <= 4 ? sampleBytes * mFormat.channels : 0;
    }

    // Starts at zero because the engine owns the pin through mPins.
    std::atomic<uint32_t> mRefs{0};
    mutable std::mutex mLock;
    kernel::DeviceObject* mDevice = nullptr; // Port Class's
    std::u16string mName;
    uint32_t mPinId = 0;
    bool mCapture = false;
    IMiniportWaveCyclicStream* mStream = nullptr;
    IDmaChannel* mDma = nullptr;
    IServiceGroup* mGroup = nullptr;
    KSSTATE mState = KSSTATE_STOP;
    WaveFormat mFormat;
    uint32_t mFrameBytes = 0;
    uint32_t mFramingFrames = 0;
    uint8_t* mRing = nullptr;
    uint32_t mRingSize = 0;
    uint32_t mLastPosition = 0;
    // mWritten and mCopied are unwrapped frame indexes, compared against positionBytes divided by
    // mFrameBytes.
    uint64_t mWritten = 0;
    uint64_t mCopied = 0;
    PinCounts mCounts;
    std::vector<uint32_t> mCaptured[2];
};

// The listener captures this, so the destructor closes every pin and then unregisters it.
TestAudioEngine::TestAudioEngine()
    : mRemovalListener(PortClsDevice::AddRemovalListener([this](kernel::DeviceObject* device) { OnRemoval(device); }))
{
}

TestAudioEngine::~TestAudioEngine()
{
    CloseAll();
    PortClsDevice::RemoveRemovalListener(mRemovalListener);
}

std::vector<std::u16string> TestAudioEngine::Subdevices(kernel::DeviceObject* physical)
{
    std::vector<std::u16string> names;
    if (PortClsDevice* device = PortClsDevice::OnPhysical(physical)) {
        for (const Subdevice& subdevice : device->Subdevices()) {
            names.push_back(subdevice.name);
        }
    }
    return names;
}

std::vector<std::u16string> TestAudioEngine::Links(kernel::DeviceObject* physical)
{
    std::vector<std::u16string> links;
    kernel::IoGetDeviceInterfaces(physical->GetKernel(), &KSCATEGORY_AUDIO, physical, 0, &links);
    return links;
}

const PCFILTER_DESCRIPTOR* TestAudioEngine::Description(kernel::DeviceObject* physical, const std::u16string& name)
{
    const Subdevice* subdevice = FindSubdevice(physical, name);
    return subdevice != nullptr ? subdevice->base->Description() : nullptr;
}

std::string TestAudioEngine::CheckFilters(kernel::DeviceObject* physical)
{
    std::string faults;
    PortClsDevice* device = PortClsDevice::OnPhysical(physical);
    if (device == nullptr) {
        return "no adapter device\n";
    }
    for (const Subdevice& subdevice : device->Subdevices()) {
        const PCFILTER_DESCRIPTOR* d = subdevice.base->Description();
        const std::string name = kernel::Narrow(subdevice.name);
        if (d == nullptr) {
            faults += name + ": no description\n";
            continue;
        }
        for (uint32_t c = 0; c < d->ConnectionCount; ++c) {
            const PCCONNECTION_DESCRIPTOR& k = d->Connections[c];
            // From a filter pin that data enters by, or a node's output; to a
            // filter pin that data leaves by, or a node's input.
            const bool fromOk = k.FromNode == PCFILTER_NODE
                                    ? k.FromNodePin < d->PinCount && d->Pins[k.FromNodePin].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_IN
                                    : k.FromNode < d->NodeCount && k.FromNodePin == 0;
            const bool toOk = k.ToNode == PCFILTER_NODE
                                  ? k.ToNodePin < d->PinCount && d->Pins[k.ToNodePin].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT
                                  : k.ToNode < d->NodeCount && k.ToNodePin >= 1;
            // Each bad connection adds its own line with its index, so every one in a descriptor
            // is listed.
            if (!fromOk || !toOk) {
                faults += name + ": connection " + std::to_string(c) + " does not run from an out to an in\n";
            }
        }
        for (uint32_t p = 0; p < d->PinCount; ++p) {
            const KSPIN_DESCRIPTOR& pin = d->Pins[p].KsPinDescriptor;
            if (pin.DataRangesCount == 0 || pin.DataRanges == nullptr || pin.Category == nullptr) {
                faults += name + ": pin " + std::to_string(p) + " has no range or category\n";
            }
        }
    }
    return faults;
}

NTSTATUS TestAudioEngine::Intersect(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pin,
                                    const KSDATARANGE* clientRange, std::vector<uint8_t>* format)
{
    const Subdevice* subdevice = FindSubdevice(physical, name);
    const PCFILTER_DESCRIPTOR* d = subdevice != nullptr ? subdevice->base->Description() : nullptr;
    // Only the pin's first data range is offered to the miniport as its own range.
    if (d == nullptr || pin >= d->PinCount || d->Pins[pin].KsPinDescriptor.DataRangesCount == 0) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    return MiniportIntersection(subdevice->base->Miniport(), pin, clientRange, d->Pins[pin].KsPinDescriptor.DataRanges[0], format);
}

NTSTATUS MiniportIntersection(IMiniport* miniport, uint32_t pin, const KSDATARANGE* clientRange, const KSDATARANGE* myRange,
                              std::vector<uint8_t>* format)
{
    uint32_t size = 0;
    // The first call passes no buffer, so the miniport reports the size it needs with
    // STATUS_BUFFER_OVERFLOW; any other status, success included, is returned with format
    // untouched.
    NTSTATUS status = miniport->DataRangeIntersection(pin, clientRange, myRange, 0, nullptr, &size);
    if (status != kernel::STATUS_BUFFER_OVERFLOW) {
        return status;
    }
    format->assign(size, 0);
    status = miniport->DataRangeIntersection(pin, clientRange, myRange, size, format->data(), &size);
    // On failure the format is emptied rather than left zero-filled.
    format->resize(kernel::NT_SUCCESS(status) ? size : 0);
    return status;
}

PropertyReply TestAudioEngine::Property(kernel::DeviceObject* physical, const std::u16string& name, const std::vector<uint8_t>& request,
                                        uint32_t valueSize)
{
    const Subdevice* subdevice = FindSubdevice(physical, name);
    const PCFILTER_DESCRIPTOR* d = subdevice != nullptr ? subdevice->base->Description() : nullptr;
    if (d == nullptr) {
        // An unknown subdevice gives the default reply: STATUS_INVALID_PARAMETER and no bytes.
        return {};
    }
    return DispatchProperty(*d, subdevice->base->Miniport(), request, valueSize);
}

int TestAudioEngine::OpenWavePin(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pinId, const WaveFormat& format,
                                 NTSTATUS* status)
{
    return OpenWavePin(physical, name, pinId, FormatBytes(format), status);
}

int TestAudioEngine::OpenWavePin(kernel::DeviceObject* physical, const std::u16string& name, uint32_t pinId,
                                 const std::vector<uint8_t>& format, NTSTATUS* status)
{
    NTSTATUS ignored = 0;
    // A null status pointer is redirected to a local, so every path can set result without a
    // check.
    NTSTATUS& result = status != nullptr ? *status : ignored;
    const Subdevice* subdevice = FindSubdevice(physical, name);
    const PCFILTER_DESCRIPTOR* d = subdevice != nullptr ? subdevice->base->Description() : nullptr;
    // Kernel streaming hands over exactly the bytes a client gave, and only a FormatSize they cover.
    if (format.size() < sizeof(KSDATAFORMAT) || reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize < sizeof(KSDATAFORMAT) ||
        reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize > format.size()) {
        result = kernel::STATUS_INVALID_PARAMETER;
        return -1;
    }
    // Only a sink pin on a wave-cyclic port can be opened here.
    if (d == nullptr || subdevice->base->Kind() != PortKind::WaveCyclic || pinId >= d->PinCount ||
        d->Pins[pinId].KsPinDescriptor.Communication != KSPIN_COMMUNICATION_SINK) {
        result = kernel::STATUS_INVALID_PARAMETER;
        return -1;
    }
    // Kernel streaming refuses a format the pin's ranges do not take.
    if (!WithinPinRanges(d->Pins[pinId], format)) {
        result = STATUS_NO_MATCH;
        return -1;
    }
    auto pin = std::make_unique<Pin>();
    pin->mDevice = subdevice->base->Device();
    pin->mName = name;
    pin->mPinId = pinId;
    // A pin whose data flows out of the filter is a capture pin.
    pin->mCapture = d->Pins[pinId].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
    auto* miniport = static_cast<IMiniportWaveCyclic*>(subdevice->base->Miniport());
    // The miniport gets exactly the bytes the client gave.
    std::vector<uint8_t> copy(format);
    result = miniport->NewStream(&pin->mStream, nullptr, kernel::PoolType::NonPaged, pinId, pin->mCapture,
                                 reinterpret_cast<const KSDATAFORMAT*>(copy.data()), &pin->mDma, &pin->mGroup);
    if (!kernel::NT_SUCCESS(result)) {
        return -1;
    }
    // Paired with StreamReleased in ClosePin; a failed NewStream reaches neither.
    PortClsDevice::StreamOpened(pin->mDevice);
    // Format, ring and period are set before the pin joins the group, so its first service already
    // has them.
    pin->TakeFormat(format);
    pin->mRing = static_cast<uint8_t*>(pin->mDma->SystemAddress());
    pin->mRingSize = pin->mDma->BufferSize();
    uint32_t framing = 0;
    // Sets a 10 ms interval; the miniport reports the framing in bytes, so 1920 bytes at 4 bytes a
    // frame gives a 480-frame period.
    pin->mStream->SetNotificationFreq(10, &framing);
    pin->mFramingFrames = pin->mFrameBytes != 0 ? framing / pin->mFrameBytes : 0;
    if (pin->mGroup != nullptr) {
        pin->mGroup->AddMember(pin.get());
    }
    mPins.push_back(std::move(pin));
    // The handle is the index in mPins and stays valid for the engine's life, because entries are
    // never erased.
    return int(mPins.size() - 1);
}

bool TestAudioEngine::IsOpen(int pin) const
{
    // A closed pin stays in mPins with a null stream, so it counts as not open.
    return pin >= 0 && size_t(pin) < mPins.size() && mPins[size_t(pin)] != nullptr && mPins[size_t(pin)]->mStream != nullptr;
}

NTSTATUS TestAudioEngine::SetState(int handle, KSSTATE target)
{
    if (!IsOpen(handle)) {
        return kernel::STATUS_INVALID_HANDLE;
    }
    Pin& pin = *mPins[size_t(handle)];
    // KSSTATE runs STOP, ACQUIRE, PAUSE, RUN, so going from STOP to RUN passes through ACQUIRE and
    // PAUSE; a failing step returns with mState at the last state reached.
    while (pin.mState != target) {
        const KSSTATE next = KSSTATE(target > pin.mState ? pin.mState + 1 : pin.mState - 1);
        // A render ring is filled before RUN, so the first reads find pattern data.
        if (next == KSSTATE_RUN && !pin.mCapture) {
            std::lock_guard guard(pin.mLock);
            pin.FillAhead();
        }
        const NTSTATUS status = pin.mStream->SetState(next);
        if (!kernel::NT_SUCCESS(status)) {
            return status;
        }
        pin.mState = next;
        if (next == KSSTATE_STOP) {
            // A stopped stream starts again from the ring's start.
            std::lock_guard guard(pin.mLock);
            pin.mLastPosition = 0;
            pin.mCounts.positionBytes = 0;
            // The frame cursors reset along with the position, so the next run neither counts a
            // gap nor skips frames.
            pin.mWritten = pin.mCopied = 0;
        }
    }
    return kernel::STATUS_SUCCESS;
}

NTSTATUS TestAudioEngine::SetFormat(int handle, const WaveFormat& format) { return SetFormat(handle, FormatBytes(format)); }

NTSTATUS TestAudioEngine::SetFormat(int handle, const std::vector<uint8_t>& format)
{
    if (!IsOpen(handle)) {
        return kernel::STATUS_INVALID_HANDLE;
    }
    Pin& pin = *mPins[size_t(handle)];
    // The same size checks as OpenWavePin.
    if (format.size() < sizeof(KSDATAFORMAT) || reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize < sizeof(KSDATAFORMAT) ||
        reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize > format.size()) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    std::vector<uint8_t> copy(format);
    const NTSTATUS status = pin.mStream->SetFormat(reinterpret_cast<const KSDATAFORMAT*>(copy.data()));
    // The pin takes the format only after the stream accepts it, under its lock, so a running
    // service uses either the old frame size or the new one.
    if (kernel::NT_SUCCESS(status)) {
        std::lock_guard guard(pin.mLock);
        pin.TakeFormat(format);
    }
    return status;
}

void TestAudioEngine::ClosePin(int handle)
{
    if (!IsOpen(handle)) {
        return;
    }
    SetState(handle, KSSTATE_STOP);
    Pin& pin = *mPins[size_t(handle)];
    // Leaving the group first means no further service request is forwarded to this pin.
    if (pin.mGroup != nullptr) {
        pin.mGroup->RemoveMember(&pin);
    }
    IMiniportWaveCyclicStream* stream = nullptr;
    {
        // Clearing mStream under the lock makes any later service return at its null check before
        // the stream is released.
        std::lock_guard guard(pin.mLock);
        stream = pin.mStream;
        pin.mStream = nullptr;
        pin.mRing = nullptr;
    }
    stream->Release();
    ReleaseAndClear(pin.mDma);
    ReleaseAndClear(pin.mGroup);
    // The entry stays in mPins with a null stream, so IsOpen turns false while Counts, Captured
    // and Report can still read it.
    PortClsDevice::StreamReleased(pin.mDevice);
}

void TestAudioEngine::CloseAll()
{
    for (size_t i = 0; i < mPins.size(); ++i) {
        ClosePin(int(i));
    }
}

void TestAudioEngine::OnRemoval(kernel::DeviceObject* device)
{
    for (size_t i = 0; i < mPins.size(); ++i) {
        // mDevice is the pin's Port Class device, so only pins of the removed device are closed.
        if (IsOpen(int(i)) && mPins[i]->mDevice == device) {
            ClosePin(int(i));
        }
    }
}

TestAudioEngine::PinCounts TestAudioEngine::Counts(int handle) const
{
    // There is no open check, so a closed pin's counts stay readable.
    if (handle < 0 || size_t(handle) >= mPins.size()) {
        return {};
    }
    std::lock_guard guard(mPins[size_t(handle)]->mLock);
    return mPins[size_t(handle)]->mCounts;
}

const std::vector<uint32_t>& TestAudioEngine::Captured(int handle, uint32_t channel) const
{
    // at() throws on an unknown handle; the channel is taken modulo two.
    return mPins.at(size_t(handle))->mCaptured[channel & 1];
}

IMiniportWaveCyclicStream* TestAudioEngine::Stream(int handle) const { return IsOpen(handle) ? mPins[size_t(handle)]->mStream : nullptr; }

uint32_t TestAudioEngine::RingSize(int handle) const
{
    return handle >= 0 && size_t(handle) < mPins.size() ? mPins[size_t(handle)]->mRingSize : 0;
}

std::string TestAudioEngine::Report(int handle) const
{
    if (handle < 0 || size_t(handle) >= mPins.size()) {
        return "no such pin";
    }
    const Pin& pin = *mPins[size_t(handle)];
    // Counts takes the pin's lock, but the format fields printed here are read without it.
    const PinCounts counts = Counts(handle);
    char line[256];
    std::snprintf(line, sizeof line, "\"%s\" pin %u (%s): %u Hz, %u-bit, %u ch%s; %llu frames, position %.3f s, %llu notifications, %llu gaps",
                  kernel::Narrow(pin.mName).c_str(), pin.mPinId, pin.mCapture ? "capture" : "render", pin.mFormat.rate, pin.mFormat.bits,
                  pin.mFormat.channels, pin.mFormat.extensible ? " extensible" : "", static_cast<unsigned long long>(counts.frames),
                  counts.seconds, static_cast<unsigned long long>(counts.notifications), static_cast<unsigned long long>(counts.gaps));
    return line;
}

} // namespace portcls
