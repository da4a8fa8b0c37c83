/*
 * Keeps the WDM driver's render and capture streams per slot and, once per period, moves their
 * samples between each stream's ring and the device's channel halves. SetStreamState claims a
 * slot's channels from the device at RUN and gives them back at PAUSE or STOP, keeping unions of
 * what all slots hold. ProcessWdmPeriod masks the caller's exclusive and shared sets by the output
 * union, then converts under the lock, zeroes held outputs nobody wrote, steps the warm-up, and
 * advances positions and ring offsets. The period callbacks run only after the lock is released. A
 * slot converts only once its format and ring are both set.
 */
#include "busdriver/windows/ClientStreamEngine.h"

#include "busdriver/windows/ClientStreamConversions.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace windows {

namespace {

using namespace protocol;

// Bits 0 to kDeviceChannels - 1, used to drop any caller bit outside the device's channels.
constexpr uint64_t kDeviceChannelBits = (uint64_t(1) << AudioClientInterface::kDeviceChannels) - 1;

bool Has(uint64_t set, uint32_t bit) { return ((set >> bit) & 1) != 0; }

// Bits first .. first + count - 1; 0 when any of them lies outside the device's channels.
uint64_t Range(uint64_t first, uint64_t count)
{
    // Example: Range(4, 2) is 0b11 shifted left 4, that is 0x30.
    if (count == 0) {
        return 0;
    }
    if (first + count > AudioClientInterface::kDeviceChannels) {
        return 0;
    }
    return ((uint64_t(1) << count) - 1) << first;
}

// Any half other than 0 selects B; ProcessWdmPeriod has already rejected halves above 1.
uint32_t* HalfOf(const ChannelHalfPair& pair, uint32_t half) { return half == 0 ? pair.mHalfA : pair.mHalfB; }

// Relies on the three warm-up states being consecutive values from WARMUP1 to WARMUP3.
bool IsWarmup(uint32_t state) { return state >= STREAM_WARMUP1 && state <= STREAM_WARMUP3; }

// Restores the saved IRQL on every exit from the scope, including the early return in
// SetStreamState.
class SpinGuard {
public:
    explicit SpinGuard(kernel::SpinLock& lock) : mLock(lock) { kernel::KeAcquireSpinLock(&mLock, &mPrevious); }
    ~SpinGuard() { kernel::KeReleaseSpinLock(&mLock, mPrevious); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    kernel::SpinLock& mLock;
    kernel::Irql mPrevious;
};

} // namespace

// Rings, ring sizes and offsets are left as they were; mFromStop is set so that each slot's first
// RUN runs the warm-up and sets the render start offset.
void ClientStreamEngine::Init()
{
    {
        SpinGuard guard(mLock);
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            mState[slot] = STREAM_STOP;
            mFormat[slot] = 0;
            mFrameBytes[slot] = 0;
            mFrameCount[slot] = 0;
            mStreamChannels[slot] = 0;
            mHeld[slot] = 0;
            mFromStop[slot] = true;
        }
        mRenderStreams = 0;
        mCaptureStreams = 0;
        mOutputChannels = 0;
        mInputChannels = 0;
        mActive = false;
        mWarmupNotifyFirst = false;
        mWarmupNotifySecond = false;
    }
    mCallbacks.Publish({});
}

// Subtracted from a device channel to give the stream's channel within its frame: stereo on index
// 3 starts at channel 6, a wider stream on index 18 at channel 8.
uint32_t ClientStreamEngine::FirstChannel(uint32_t deviceIndex, StreamFormatCode code)
{
    return StreamChannelCount(code) <= 2 ? 2 * deviceIndex : 8 * (deviceIndex - 17);
}

// A mono stream still holds both channels of its pair: mono on index 3 holds bits 6 and 7 (0xC0);
// a wider stream on an index below 17 holds nothing.
uint64_t ClientStreamEngine::HeldMap(uint32_t deviceIndex, StreamFormatCode code)
{
    const uint32_t channels = StreamChannelCount(code);
    if (channels <= 2) {
        return Range(2 * uint64_t(deviceIndex), 2);
    }
    return deviceIndex >= 17 ? Range(8 * uint64_t(deviceIndex - 17), channels) : 0;
}

// Mono on index 3 carries bit 6 only, while its held map is 0xC0; wider streams carry exactly what
// they hold.
uint64_t ClientStreamEngine::CarriedMap(uint32_t deviceIndex, StreamFormatCode code)
{
    const uint32_t channels = StreamChannelCount(code);
    if (channels <= 2) {
        return Range(2 * uint64_t(deviceIndex), channels);
    }
    return HeldMap(deviceIndex, code);
}

void ClientStreamEngine::RegisterCallbacks(void* context, MIDIInputCallback midi, WavePeriodCallback period)
{
    mCallbacks.Publish({context, midi, period});
}

// An out-of-range index reports success without recording anything; the direction comes from the
// code's STREAM_CAPTURE bit.
bool ClientStreamEngine::SetStreamFormat(uint32_t deviceIndex, StreamFormatCode code)
{
    if (deviceIndex >= kIndices) {
        return true;
    }
    if (StreamChannelCount(code) == 0) {
        return false;
    }
    const uint32_t slot = StreamSlot(deviceIndex, (code & STREAM_CAPTURE) != 0 ? kWdmCapture : kWdmRender);
    SpinGuard guard(mLock);
    mFormat[slot] = code;
    mFrameBytes[slot] = StreamFrameBytes(code);
    return true;
}

// The pointer is kept per index and direction, the size per slot; the conversions and Advance use
// size - 1 as a mask, so a size that is not a power of two wraps wrongly.
uint32_t ClientStreamEngine::SetStreamBuffer(uint32_t deviceIndex, bool capture, void* ring, uint32_t size)
{
    if (deviceIndex >= kIndices) {
        return size;
    }
    SpinGuard guard(mLock);
    (capture ? mCaptureRing : mRenderRing)[deviceIndex] = static_cast<uint8_t*>(ring);
    mRingSize[StreamSlot(deviceIndex, capture ? kWdmCapture : kWdmRender)] = size;
    return size;
}

uint32_t ClientStreamEngine::GetStreamPosition(uint32_t deviceIndex, bool capture) const
{
    if (deviceIndex >= kIndices) {
        return 0;
    }
    // Bytes, not frames: 960 counted frames of 4-byte frames give 3840.
    const uint32_t slot = StreamSlot(deviceIndex, capture ? kWdmCapture : kWdmRender);
    // The frame size changes only with a format, which the caller sets while the stream is stopped.
    return mFrameCount[slot].load(std::memory_order_acquire) * mFrameBytes[slot].load(std::memory_order_relaxed);
}

// Only called under the lock; a slot at or above STREAM_RUN counts as running.
bool ClientStreamEngine::AnyOtherRunning(uint32_t slot) const
{
    for (uint32_t other = 0; other < kSlots; ++other) {
        if (other != slot && mState[other].load(std::memory_order_relaxed) >= STREAM_RUN) {
            return true;
        }
    }
    return false;
}

// Claims channels lowest bit first and records exactly that set, so Release gives back the same
// channels.
void ClientStreamEngine::Claim(uint32_t slot, uint64_t channels)
{
    const bool output = slot % 2 == kWdmRender;
    for (uint64_t rest = channels; rest != 0; rest &= rest - 1) {
        mDevice.UseStreamChannel(output, uint32_t(std::countr_zero(rest)), true);
    }
    mHeld[slot] = channels;
}

// Clears the stream's bit and carried channels as well, so the period stops converting it.
void ClientStreamEngine::Release(uint32_t slot)
{
    const uint32_t index = slot / 2;
    const bool output = slot % 2 == kWdmRender;
    (output ? mRenderStreams : mCaptureStreams) &= ~(uint64_t(1) << index);
    mStreamChannels[slot] = 0;
    for (uint64_t rest = mHeld[slot]; rest != 0; rest &= rest - 1) {
        mDevice.UseStreamChannel(output, uint32_t(std::countr_zero(rest)), false);
    }
    mHeld[slot] = 0;
}

// Rebuilt from every slot's held set; the release stores pair with the acquire loads of
// OutputChannels and InputChannels.
void ClientStreamEngine::UpdateUnions()
{
    uint64_t outputs = 0;
    uint64_t inputs = 0;
    for (uint32_t index = 0; index < kIndices; ++index) {
        outputs |= mHeld[StreamSlot(index, kWdmRender)];
        inputs |= mHeld[StreamSlot(index, kWdmCapture)];
    }
    mOutputChannels.store(outputs, std::memory_order_release);
    mInputChannels.store(inputs, std::memory_order_release);
}

void ClientStreamEngine::SetStreamState(uint32_t deviceIndex, bool capture, uint32_t state)
{
    if (deviceIndex >= kIndices) {
        return;
    }
    const uint32_t direction = capture ? kWdmCapture : kWdmRender;
    const uint32_t slot = StreamSlot(deviceIndex, direction);
    // Read before taking the lock.
    const uint32_t period = mDevice.PeriodFrames();
    bool firstOrLast = false;
    {
        SpinGuard guard(mLock);
        const uint32_t old = mState[slot].load(std::memory_order_relaxed);
        // Taken before this slot changes, so it is true when no other slot runs: this is the first
        // start or the last end.
        firstOrLast = !AnyOtherRunning(slot);

        uint64_t held = mHeld[slot];
        // A slot that already holds channels keeps them; otherwise the format decides, and an
        // empty map returns with nothing changed and no device notification.
        if (state == STREAM_RUN && held == 0) {
            held = HeldMap(deviceIndex, mFormat[slot]);
            if (held == 0) {
                return; // the caller keeps its channels within the device's
            }
        }

        // These flags serve all slots and are rewritten on every call, whatever the new state.
        const bool longPeriod = period >= kLongPeriodFrames;
        mWarmupNotifyFirst = longPeriod;
        mWarmupNotifySecond = longPeriod;
        if (state == STREAM_RUN) {
            // The warm-up's first step counts without advancing or advances
            // without counting; only a start from STOP, which resets both,
            // may take it. A resume keeps the distance the pause left.
            const uint32_t running = !mFromStop[slot] ? STREAM_RUN : longPeriod ? STREAM_WARMUP1 : STREAM_WARMUP2;
            // A resume goes straight to RUN; a start from STOP with a 512-frame period enters
            // WARMUP1, with 256 frames WARMUP2.
            mState[slot].store(running, std::memory_order_release);
            // Claims only when nothing is held, so a repeated RUN does not claim twice.
            if (mHeld[slot] == 0) {
                Claim(slot, held);
            }
            mStreamChannels[slot] = CarriedMap(deviceIndex, mFormat[slot]) & held;
            (capture ? mCaptureStreams : mRenderStreams) |= uint64_t(1) << deviceIndex;
            // Example: with the delay on, 80 frames of 8 bytes start the render read 640 bytes
            // into the ring.
            if (!capture && mFromStop[slot]) {
                // Taken now, with the frame size of the format the stream runs with.
                const bool delayed = mDevice.ConverterDelayOn() && deviceIndex < kConverterDelayIndices;
                mRenderOffset[deviceIndex] = delayed ? kConverterDelayFrames * mFrameBytes[slot] : 0;
            }
            mFromStop[slot] = false;
            UpdateUnions();
            if (firstOrLast) {
                mActive = true;
            }
        } else {
            // Only PAUSE and STOP release; any other state is stored as given.
            mState[slot].store(state, std::memory_order_release);
            if (state == STREAM_PAUSE || state == STREAM_STOP) {
                if (old >= STREAM_RUN || mHeld[slot] != 0) {
                    Release(slot);
                    UpdateUnions();
                }
                // PAUSE keeps position and offsets so a resume continues; STOP resets them,
                // reapplying the converter-delay offset for render.
                if (state == STREAM_STOP) {
                    mFrameCount[slot] = 0;
                    if (capture) {
                        mCaptureOffset[deviceIndex] = 0;
                    } else {
                        const bool delayed = mDevice.ConverterDelayOn() && deviceIndex < kConverterDelayIndices;
                        mRenderOffset[deviceIndex] = delayed ? kConverterDelayFrames * mFrameBytes[slot] : 0;
                    }
                    mFromStop[slot] = true;
                }
                if (firstOrLast) {
                    mActive = false;
                }
            }
        }
    }
    // Outside the lock, since RefreshWdmEnables may wait on the device mutex.
    if (state == STREAM_STOP || state == STREAM_PAUSE || state == STREAM_RUN) {
        mDevice.WdmChannelsChanged();
        if (firstOrLast) {
            mDevice.RefreshWdmEnables();
        }
    }
}

void ClientStreamEngine::DeliverMidiInput(uint32_t event)
{
    // Holds the published callbacks for the call's duration; the event goes by the address of the
    // local copy.
    PublishedCallbacks<Callbacks>::Call call(mCallbacks);
    const Callbacks& callbacks = call.Get();
    if (callbacks.mMidi != nullptr) {
        callbacks.mMidi(callbacks.mContext, &event);
    }
}

// Sets in `written` the channels this stream wrote outright this period, so the caller does not
// zero them.
void ClientStreamEngine::ConvertRender(uint32_t deviceIndex, uint32_t half, uint32_t frames, uint64_t exclusive,
                                       uint64_t shared, uint64_t& written)
{
    const uint32_t slot = StreamSlot(deviceIndex, kWdmRender);
    const StreamFormatCode code = mFormat[slot];
    const uint32_t sampleBytes = StreamSampleBytes(code);
    const uint32_t size = mRingSize[slot];
    uint8_t* ring = mRenderRing[deviceIndex];
    // A slot without format or ring is skipped; its exclusive channels are then zeroed by the
    // caller.
    if (sampleBytes == 0 || mFrameBytes[slot] == 0 || ring == nullptr || size == 0) {
        return;
    }
    // Only mono and stereo streams play WARMUP1 as silence; wider streams convert their ring even
    // then.
    const bool silence = mState[slot].load(std::memory_order_relaxed) == STREAM_WARMUP1 && StreamChannelCount(code) <= 2;
    const uint32_t first = FirstChannel(deviceIndex, code);
    for (uint64_t rest = mStreamChannels[slot]; rest != 0; rest &= rest - 1) {
        const uint32_t channel = uint32_t(std::countr_zero(rest));
        uint32_t* target = HalfOf(mDevice.StreamChannelHalves(true, channel), half);
        const bool alone = Has(exclusive, channel);
        // A channel in neither set belongs to another client this period and is left alone.
        if (target == nullptr || (!alone && !Has(shared, channel))) {
            continue;
        }
        if (silence) {
            // During silence a shared channel keeps what the other client wrote.
            if (alone) {
                std::memset(target, 0, frames * sizeof(uint32_t));
                written |= uint64_t(1) << channel;
            }
            continue;
        }
        // The stream's channel within the frame: stereo on index 3, device channel 7, gives k = 1.
        const RingChannel source{ring, size - 1, mRenderOffset[deviceIndex], mFrameBytes[slot], sampleBytes, channel - first};
        // A shared channel is mixed with saturation into what is already there; an exclusive one
        // is overwritten.
        RenderRingChannel(source, frames, target, !alone);
        if (alone) {
            written |= uint64_t(1) << channel;
        }
    }
}

// Unlike render, every carried channel with a half is copied into the ring, with no exclusive or
// shared filter.
void ClientStreamEngine::ConvertCapture(uint32_t deviceIndex, uint32_t half, uint32_t frames)
{
    const uint32_t slot = StreamSlot(deviceIndex, kWdmCapture);
    const StreamFormatCode code = mFormat[slot];
    const uint32_t sampleBytes = StreamSampleBytes(code);
    const uint32_t size = mRingSize[slot];
    uint8_t* ring = mCaptureRing[deviceIndex];
    if (sampleBytes == 0 || mFrameBytes[slot] == 0 || ring == nullptr || size == 0) {
        return;
    }
    const uint32_t first = FirstChannel(deviceIndex, code);
    for (uint64_t rest = mStreamChannels[slot]; rest != 0; rest &= rest - 1) {
        const uint32_t channel = uint32_t(std::countr_zero(rest));
        const uint32_t* source = HalfOf(mDevice.StreamChannelHalves(false, channel), half);
        if (source == nullptr) {
            continue;
        }
        const RingChannel target{ring, size - 1, mCaptureOffset[deviceIndex], mFrameBytes[slot], sampleBytes, channel - first};
        CaptureRingChannel(target, frames, source);
    }
}

// Example: offset 4000, 8-byte frames, 256 frames, ring 4096: (4000 + 2048) & 4095 = 1952. A ring
// of size 0 pins the offset to 0.
void ClientStreamEngine::Advance(uint32_t slot, uint32_t& offset, uint32_t frames)
{
    const uint32_t size = mRingSize[slot];
    offset = size == 0 ? 0 : (offset + mFrameBytes[slot] * frames) & (size - 1);
}

void ClientStreamEngine::ProcessWdmPeriod(uint32_t half, uint64_t exclusive, uint64_t shared)
{
    // A half above 1 is ignored.
    if (half > 1) {
        return;
    }
    // At most kHalfFrames (2048) frames a period, whatever the device period.
    const uint32_t frames = std::min(mDevice.PeriodFrames(), kHalfFrames);
    // Each slot adds at most one notice per call, so kSlots entries suffice.
    Notice notices[kSlots];
    uint32_t noticeCount = 0;
    {
        SpinGuard guard(mLock);
        // Only what the streams hold now: a channel given back since the
        // caller looked is another client's again.
        const uint64_t held = mOutputChannels.load(std::memory_order_relaxed);
        exclusive &= held & kDeviceChannelBits;
        // Exclusive wins, so no channel is both mixed and overwritten.
        shared &= held & kDeviceChannelBits & ~exclusive;

        uint64_t written = 0;
        for (uint64_t rest = mRenderStreams; rest != 0; rest &= rest - 1) {
            ConvertRender(uint32_t(std::countr_zero(rest)), half, frames, exclusive, shared, written);
        }
        for (uint64_t rest = mCaptureStreams; rest != 0; rest &= rest - 1) {
            ConvertCapture(uint32_t(std::countr_zero(rest)), half, frames);
        }
        // A held output that no stream wrote sends silence, not what another client left in its half.
        for (uint64_t rest = exclusive & ~written; rest != 0; rest &= rest - 1) {
            if (uint32_t* target = HalfOf(mDevice.StreamChannelHalves(true, uint32_t(std::countr_zero(rest))), half)) {
                std::memset(target, 0, frames * sizeof(uint32_t));
            }
        }

        // While any render stream warms up, running render streams and all capture streams neither
        // count nor advance, which keeps them in step.
        bool warm = false;
        for (uint64_t rest = mRenderStreams; rest != 0; rest &= rest - 1) {
            warm = warm || IsWarmup(mState[StreamSlot(uint32_t(std::countr_zero(rest)), kWdmRender)].load(std::memory_order_relaxed));
        }
        // With both flags set (long period): WARMUP1 counts without advancing, WARMUP2 counts and
        // advances, WARMUP3 counts and advances. With a short period the start enters WARMUP2 with
        // flags clear: it advances uncounted, then WARMUP3 counts and advances.
        for (uint64_t rest = mRenderStreams; rest != 0; rest &= rest - 1) {
            const uint32_t index = uint32_t(std::countr_zero(rest));
            const uint32_t slot = StreamSlot(index, kWdmRender);
            bool count = false;
            bool advance = false;
            switch (mState[slot].load(std::memory_order_relaxed)) {
            case STREAM_RUN:
                count = advance = !warm;
                break;
            case STREAM_WARMUP1:
                mState[slot].store(STREAM_WARMUP2, std::memory_order_release);
                count = mWarmupNotifyFirst;
                break;
            case STREAM_WARMUP2:
                mState[slot].store(STREAM_WARMUP3, std::memory_order_release);
                count = mWarmupNotifySecond;
                advance = true;
                break;
            case STREAM_WARMUP3:
                mState[slot].store(STREAM_RUN, std::memory_order_release);
                count = advance = true;
                break;
            default:
                break;
            }
            if (count) {
                mFrameCount[slot].fetch_add(frames, std::memory_order_acq_rel);
                notices[noticeCount++] = {index, kWdmRender};
            }
            if (advance) {
                Advance(slot, mRenderOffset[index], frames);
            }
        }
        if (!warm) {
            for (uint64_t rest = mCaptureStreams; rest != 0; rest &= rest - 1) {
                const uint32_t index = uint32_t(std::countr_zero(rest));
                const uint32_t slot = StreamSlot(index, kWdmCapture);
                // A capture slot below STREAM_RUN is skipped.
                if (mState[slot].load(std::memory_order_relaxed) < STREAM_RUN) {
                    continue;
                }
                mFrameCount[slot].fetch_add(frames, std::memory_order_acq_rel);
                Advance(slot, mCaptureOffset[index], frames);
                notices[noticeCount++] = {index, kWdmCapture};
            }
        }
    }

    // With no notices the callbacks are not even taken.
    if (noticeCount == 0) {
        return;
    }
    PublishedCallbacks<Callbacks>::Call call(mCallbacks);
    const Callbacks& callbacks = call.Get();
    // A callback without context is not called.
    if (callbacks.mContext == nullptr || callbacks.mPeriod == nullptr) {
        return;
    }
    // Called with the lock released, render notices before capture ones.
    for (uint32_t i = 0; i < noticeCount; ++i) {
        callbacks.mPeriod(callbacks.mContext, notices[i].mIndex, notices[i].mDirection);
    }
}

} // namespace windows
