/*
 * Opens MIDI streams on a Port Class subdevice's miniport and drives them as the audio stack
 * would, keeping each one in a Pin that owns the stream and is also a member of its service group.
 * Render bytes go from Write into the pin's queue and out through Pump, which retries on the
 * virtual clock after a short write. Capture bytes arrive when the group calls RequestService,
 * which reads the stream dry into mCaptured. Handles are indices into mPins, which only grows, so
 * a handle stays valid after Close and its counts and captured bytes can still be read. A removal
 * listener registered at construction closes the pins of a departing device.
 */
#include "platform/portcls/TestMidiPins.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NarrowText.h"
#include "platform/portcls/PortClsDevice.h"
#include "platform/portcls/PortObjects.h"
#include "platform/portcls/RefCount.h"
#include "platform/portcls/TestAudioEngine.h"
#include "sim/VirtualClock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace portcls {

// Per-handle state shared by the clock's retries, the group's notifications and the owner's calls.
// Each of these takes mLock, which is recursive, so a call that re-enters the pin on a thread
// already holding it does not block.
class TestMidiPins::Pin final : public IServiceSink {
public:
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IServiceSink ? this : nullptr;
        // Hands out this pin only as IUnknown or IServiceSink and adds a reference for the caller;
        // any other interface gets null and STATUS_INVALID_PARAMETER.
        return *out != nullptr ? (AddRef(), kernel::STATUS_SUCCESS) : kernel::STATUS_INVALID_PARAMETER;
    }
    // The pins are the harness's; the group's references only count.
    PORTCLS_REFCOUNT()

    void RequestService() override
    {
        std::lock_guard guard(mLock);
        // Every notification is counted, including those that arrive after Close has cleared the
        // stream.
        ++mCounts.notifications;
        if (mMiniport == nullptr || mStream == nullptr) {
            return;
        }
        mMiniport->Service();
        uint8_t buffer[64];
        // Reads in 64-byte pieces until a read fails or returns nothing, so one notification
        // drains everything the miniport holds after Service.
        for (;;) {
            uint32_t count = 0;
            if (!kernel::NT_SUCCESS(mStream->Read(buffer, sizeof buffer, &count)) || count == 0) {
                break;
            }
            // The clamp keeps a reported count larger than the buffer from copying past its end.
            mCaptured.insert(mCaptured.end(), buffer, buffer + std::min<uint32_t>(count, sizeof buffer));
            mCounts.bytesIn += count;
        }
    }

    // Offers the queued rest; a short offer waits for the clock to move on.
    void Pump()
    {
        std::lock_guard guard(mLock);
        // This run stands in for any pending retry, so the id is dropped; Write takes a nonzero
        // mRetry to mean an offer is still due.
        mRetry = 0;
        // Example: ten queued bytes with mPiece 4 are offered as 4, 4 and 2. If the stream takes 3
        // of the first 4, the pin counts a short offer, sets mFlush and returns. The retry one
        // tick later resumes at offset 3, and once the queue is taken whole the loop runs once
        // more with length 0 for the empty write.
        while (mStream != nullptr && (mOffset < mQueue.size() || mFlush)) {
            uint32_t length = uint32_t(mQueue.size() - mOffset);
            if (mPiece > 0) {
                length = std::min(length, mPiece);
            }
            uint32_t written = 0;
            mStream->Write(length > 0 ? mQueue.data() + mOffset : nullptr, length, &written);
            if (length == 0) {
                // The write that lets a stream resend what it still holds.
                mFlush = false;
                break;
            }
            ++mCounts.offers;
            // A stream that reports more than it was offered is held to the offer, so mOffset
            // never passes the queue's end.
            written = std::min(written, length);
            mOffset += written;
            mCounts.bytesOut += written;
            if (written < length) {
                ++mCounts.shortOffers;
                mFlush = true;
                mRetry = mClock->ScheduleAfter(1, [this] { Pump(); });
                return;
            }
        }
        // The queue is trimmed only when all of it has been taken; while bytes remain, mOffset
        // marks where the next offer starts.
        if (mOffset == mQueue.size()) {
            mQueue.clear();
            mOffset = 0;
        }
        if (mFlush) {
            // mFlush is still set here only when the loop ended with no stream, so the empty write
            // is tried again a tick later.
            mRetry = mClock->ScheduleAfter(1, [this] { Pump(); });
        }
    }

    std::string mName;
    kernel::DeviceObject* mDevice = nullptr; // Port Class's
    bool mCapture = false;
    IMiniportMidi* mMiniport = nullptr;
    IMiniportMidiStream* mStream = nullptr;
    IServiceGroup* mGroup = nullptr;
    KSSTATE mState = KSSTATE_STOP;
    sim::VirtualClock* mClock = nullptr;
    // Nonzero while a clock event that runs Pump is pending; Close cancels it.
    sim::VirtualClock::EventId mRetry = 0;
    std::vector<uint8_t> mQueue;
    // Start of the queued bytes the stream has not yet taken.
    size_t mOffset = 0;
    // Largest single offer; 0 offers everything that is queued.
    uint32_t mPiece = 0;
    // Set after a short offer: an empty write is still owed once the rest has gone.
    bool mFlush = false;
    std::vector<uint8_t> mCaptured;
    Counts mCounts;
    std::recursive_mutex mLock;
    uint32_t mRefs = 0;
};

// Registers for removals before any pin exists; the listener captures this, and the destructor
// removes it.
TestMidiPins::TestMidiPins(bool closedAtRemoval)
    : mClosedAtRemoval(closedAtRemoval),
      mRemovalListener(PortClsDevice::AddRemovalListener([this](kernel::DeviceObject* device) { OnRemoval(device); }))
{
}

TestMidiPins::~TestMidiPins()
{
    CloseAll();
    PortClsDevice::RemoveRemovalListener(mRemovalListener);
}

void TestMidiPins::OnRemoval(kernel::DeviceObject* device)
{
    // Checks every pin against the departing device; Close ignores pins that are already closed.
    for (size_t i = 0; mClosedAtRemoval && i < mPins.size(); ++i) {
        if (mPins[i]->mDevice == device) {
            Close(int(i));
        }
    }
}

int TestMidiPins::Open(kernel::DeviceObject* physical, const std::u16string& name, bool capture, NTSTATUS* status)
{
    NTSTATUS ignored = 0;
    // Callers that pass no status still have every failure written through result, which then
    // points to a local.
    NTSTATUS& result = status != nullptr ? *status : ignored;
    PortClsDevice* device = PortClsDevice::OnPhysical(physical);
    const Subdevice* subdevice = device != nullptr ? device->Find(name) : nullptr;
    const PCFILTER_DESCRIPTOR* d = subdevice != nullptr ? subdevice->base->Description() : nullptr;
    // A missing device, an unknown subdevice name, a port with no description and a port that is
    // not MIDI all fail alike with STATUS_INVALID_PARAMETER.
    if (d == nullptr || subdevice->base->Kind() != PortKind::Midi) {
        result = kernel::STATUS_INVALID_PARAMETER;
        return -1;
    }
    // Capture reads data flowing out of the filter; render feeds data into it.
    const KSPIN_DATAFLOW flow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    // PinCount stands for "not found"; the first sink pin of the wanted direction with at least
    // one data range wins.
    uint32_t pinId = d->PinCount;
    for (uint32_t p = 0; p < d->PinCount; ++p) {
        const KSPIN_DESCRIPTOR& k = d->Pins[p].KsPinDescriptor;
        if (k.Communication == KSPIN_COMMUNICATION_SINK && k.DataFlow == flow && k.DataRangesCount > 0) {
            pinId = p;
            break;
        }
    }
    if (pinId == d->PinCount) {
        result = kernel::STATUS_INVALID_DEVICE_REQUEST;
        return -1;
    }
    IMiniportMidi* miniport = nullptr;
    // The reference from this query is held by the pin from here on, or released on each failure
    // below.
    subdevice->base->Miniport()->QueryInterface(IID_IMiniportMidi, reinterpret_cast<void**>(&miniport));
    if (miniport == nullptr) {
        result = kernel::STATUS_INVALID_PARAMETER;
        return -1;
    }
    // The miniport's intersection first; where it leaves it to Port Class,
    // the default: the matching range's GUIDs in a plain format.
    const KSDATARANGE* range = d->Pins[pinId].KsPinDescriptor.DataRanges[0];
    std::vector<uint8_t> bytes;
    // The pin's first data range is passed as both the requested range and the pin's own.
    result = MiniportIntersection(miniport, pinId, range, range, &bytes);
    if (result == kernel::STATUS_NOT_IMPLEMENTED) {
        // Example of the default: size field sizeof(KSDATAFORMAT), with flags, sample size and
        // reserved all 0, and the three GUIDs of the pin's first range.
        const KSDATAFORMAT plain{sizeof(KSDATAFORMAT), 0, 0, 0, range->MajorFormat, range->SubFormat, range->Specifier};
        bytes.assign(reinterpret_cast<const uint8_t*>(&plain), reinterpret_cast<const uint8_t*>(&plain) + sizeof plain);
    } else if (!kernel::NT_SUCCESS(result) || bytes.size() < sizeof(KSDATAFORMAT)) {
        miniport->Release();
        // A successful intersection too short to be a KSDATAFORMAT is reported as STATUS_NO_MATCH.
        result = kernel::NT_SUCCESS(result) ? STATUS_NO_MATCH : result;
        return -1;
    }
    // format points into bytes, which lives only until Open returns; NewStream and SetFormat both
    // see it within this call.
    auto* format = reinterpret_cast<KSDATAFORMAT*>(bytes.data());
    auto pin = std::make_unique<Pin>();
    pin->mName = kernel::Narrow(name);
    pin->mDevice = subdevice->base->Device();
    pin->mCapture = capture;
    pin->mClock = &physical->GetKernel().GetClock();
    IServiceGroup* group = nullptr;
    result = miniport->NewStream(&pin->mStream, nullptr, kernel::PoolType::NonPaged, pinId, capture, format, &group);
    if (!kernel::NT_SUCCESS(result)) {
        miniport->Release();
        if (group != nullptr) {
            group->Release();
        }
        return -1;
    }
    // From here the stream counts as open on the device; Close matches it with StreamReleased.
    PortClsDevice::StreamOpened(pin->mDevice);
    pin->mMiniport = miniport;
    pin->mGroup = group;
    if (group != nullptr) {
        // Joining the group lets RequestService reach this pin; Close removes the pin before it
        // releases the group.
        group->AddMember(pin.get());
    }
    pin->mStream->SetFormat(format);
    mPins.push_back(std::move(pin));
    return int(mPins.size() - 1);
}

NTSTATUS TestMidiPins::SetState(int handle, KSSTATE target)
{
    // at() throws std::out_of_range for a handle outside mPins, including -1.
    Pin& pin = *mPins.at(size_t(handle));
    while (pin.mStream != nullptr && pin.mState != target) {
        // Moves one state at a time, for example from KSSTATE_STOP to KSSTATE_RUN through
        // KSSTATE_ACQUIRE and KSSTATE_PAUSE, and down in reverse order.
        const KSSTATE next = KSSTATE(pin.mState < target ? pin.mState + 1 : pin.mState - 1);
        const NTSTATUS status = pin.mStream->SetState(next);
        if (!kernel::NT_SUCCESS(status)) {
            // On failure, mState stays at the last state the stream accepted.
            return status;
        }
        pin.mState = next;
    }
    return kernel::STATUS_SUCCESS;
}

void TestMidiPins::Write(int handle, const std::vector<uint8_t>& bytes, uint32_t piece)
{
    Pin& pin = *mPins.at(size_t(handle));
    {
        std::lock_guard guard(pin.mLock);
        pin.mQueue.insert(pin.mQueue.end(), bytes.begin(), bytes.end());
        // The latest piece size applies to everything still queued, including bytes from earlier
        // writes.
        pin.mPiece = piece;
        if (pin.mRetry != 0) {
            return; // the scheduled offer takes the new bytes too
        }
    }
    // Pump takes the lock itself, after this guard has been released.
    pin.Pump();
}

void TestMidiPins::Close(int handle)
{
    Pin& pin = *mPins.at(size_t(handle));
    // A second Close, or a Close after removal already closed the pin, does nothing.
    if (pin.mStream == nullptr) {
        return;
    }
    // The stream is stopped before it is released; a failed step is not reported.
    SetState(handle, KSSTATE_STOP);
    IServiceGroup* group = nullptr;
    {
        std::lock_guard guard(pin.mLock);
        // Cancelling the retry keeps the clock from running Pump for this pin later.
        if (pin.mRetry != 0) {
            pin.mClock->Cancel(pin.mRetry);
            pin.mRetry = 0;
        }
        // The group is taken out under the lock so that it can be left below, after the lock is
        // released.
        std::swap(group, pin.mGroup);
        pin.mStream->Release();
        pin.mStream = nullptr;
        pin.mMiniport->Release();
        pin.mMiniport = nullptr;
    }
    // The group services its members under its own lock, and a member's
    // service takes the pin's: the group is left without the pin's lock held.
    if (group != nullptr) {
        group->RemoveMember(&pin);
        group->Release();
    }
    PortClsDevice::StreamReleased(pin.mDevice);
}

void TestMidiPins::CloseAll()
{
    for (size_t i = 0; i < mPins.size(); ++i) {
        Close(int(i));
    }
}

TestMidiPins::Counts TestMidiPins::GetCounts(int handle) const { return mPins.at(size_t(handle))->mCounts; }
size_t TestMidiPins::Queued(int handle) const
{
    const Pin& pin = *mPins.at(size_t(handle));
    // Bytes offered but not yet taken; 0 once Pump has cleared a finished queue.
    return pin.mQueue.size() - pin.mOffset;
}
// The reference stays valid after Close, because the pin itself is kept.
const std::vector<uint8_t>& TestMidiPins::Captured(int handle) const { return mPins.at(size_t(handle))->mCaptured; }

std::string TestMidiPins::Report(int handle) const
{
    const Pin& pin = *mPins.at(size_t(handle));
    // snprintf cuts the line at 199 characters; the name is padded to 8 columns.
    char line[200];
    if (pin.mCapture) {
        std::snprintf(line, sizeof line, "%-8s capture: %llu bytes read, %llu notifications", pin.mName.c_str(),
                      (unsigned long long)pin.mCounts.bytesIn, (unsigned long long)pin.mCounts.notifications);
    } else {
        std::snprintf(line, sizeof line, "%-8s render: %llu bytes written in %llu offers (%llu short)", pin.mName.c_str(),
                      (unsigned long long)pin.mCounts.bytesOut, (unsigned long long)pin.mCounts.offers,
                      (unsigned long long)pin.mCounts.shortOffers);
    }
    return line;
}

} // namespace portcls
