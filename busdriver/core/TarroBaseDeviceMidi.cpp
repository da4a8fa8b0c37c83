// MIDI both ways: events from the host's clients into the MIDI-out ring and on
// to the unit, and the unit's MIDI and status records into the host.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/UnitRegisters.h"

#include <cstring>

namespace core {

namespace {

// The cable on which the host talks to the control surface.
constexpr uint8_t kSurfaceCable = 4;

constexpr uint32_t kMidiRecordBytes = 8;
constexpr uint32_t kStatusRecordBytes = 4;
constexpr uint32_t kStatusHalves = 128;

} // namespace

uint32_t TarroBaseDevice::PutMIDIEvent(MIDIEvent event)
{
    if (!mPlugged) {
        return kResultOk;
    }
    // Before the ring's full test: the surface's traffic never waits on MIDI out.
    if (MidiCable(event) == kSurfaceCable) {
        HandleHostMidi(event);
        return kResultOk;
    }
    return mMidiOut.PutMIDIEvent(event);
}

void TarroBaseDevice::KickMidiOutPump() { mMidiOut.KickMidiOutPump(); }

void TarroBaseDevice::RunMidiOutPump() { mMidiOut.BlockWritten(); }

uint32_t TarroBaseDevice::WriteMidiOutBlock(const uint8_t* data, uint32_t length)
{
    const uint32_t purpose = uint32_t(RequestPurpose::MidiOutBlock);
    if (!mRequestHandleHeld[purpose]) {
        return kResultFailed;
    }
    return WriteBlockAsync(mRequestHandles[purpose], protocol::kMidiOutWindow, data, length, MidiOutWriteDone, this);
}

protocol::NtStatus TarroBaseDevice::SendMIDIEvent(uint8_t header, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const MIDIEvent event = uint32_t(header) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
    return PutMIDIEvent(event) == kResultOk ? protocol::kStatusSuccess : protocol::kStatusBufferOverflow;
}

void TarroBaseDevice::SendToHost(uint8_t b1, uint8_t b2, uint8_t b3)
{
    DeliverMIDIToHost(ConstructMIDIEvent(kSurfaceCable, b1, b2, b3, &mLogRing));
}

void TarroBaseDevice::OnMidiReceived(uint32_t count)
{
    TakeMidiReceived(count);
    HandOnReceived();
}

void TarroBaseDevice::OnAsyncStatusReceived(uint32_t count)
{
    TakeAsyncStatusReceived(count);
    HandOnReceived();
}

void TarroBaseDevice::TakeMidiReceived(uint32_t count)
{
    // The unit is an outside peer: a length it gives is checked here too.
    if (count == 0 || count % kMidiRecordBytes != 0 || count > sizeof mMidiReceiveBuffer) {
        return;
    }
    // Full only while a drainer's run is held up in a client: the writer may
    // be at DISPATCH_LEVEL on the processor that run was preempted on, so it
    // never waits for room. A write that does not fit is dropped whole (a
    // SysEx the unit sent in one write never arrives cut); the hand-on after
    // the caller's lock kicks the drainer.
    const uint32_t records = count / kMidiRecordBytes;
    if (mMidiIn.Room() < records) {
        mMidiInDropped.fetch_add(records, std::memory_order_relaxed);
        LogText("MIDI in full: dropped\n");
        return;
    }
    for (uint32_t at = 0; at < count; at += kMidiRecordBytes) {
        MIDIEvent event;
        std::memcpy(&event, mMidiReceiveBuffer + at, sizeof event);
        mMidiIn.Push(event);
    }
}

void TarroBaseDevice::TakeAsyncStatusReceived(uint32_t count)
{
    if (count % kStatusRecordBytes != 0 || count > sizeof mAsyncStatusBuffer) {
        return;
    }
    // Not WithSurface: its flush is the hand-on, after the caller's lock.
    std::lock_guard guard(mSurfaceLock);
    for (uint32_t at = 0; at < count; at += kStatusRecordBytes) {
        const uint8_t* record = mAsyncStatusBuffer + at;
        const uint32_t half = record[1];
        if (half >= kStatusHalves) {
            continue;
        }
        const uint32_t value = uint32_t(record[2]) << 8 | record[3];
        // Half 2k is the low half of status word k.
        uint32_t& word = mUnitStatus[half / 2];
        word = half % 2 == 0 ? (word & 0xFFFF0000u) | value : (word & 0x0000FFFFu) | value << 16;
        NoteStatusHalfReceived(mSurface, half);
    }
    SurfaceStep();
}

void TarroBaseDevice::HandOnReceived()
{
    mMidiInDrain.Kick();
    FlushSurfaceOutput();
}

StepResult TarroBaseDevice::DrainMidiIn()
{
    return DeliverInTurn(kMidiInDrainer, [this] {
        MIDIEvent event;
        if (!mMidiIn.Pop(event)) {
            return false;
        }
        DeliverMIDIToHost(event);
        return true;
    });
}

void TarroBaseDevice::EndDeliveryTurn()
{
    const uint32_t marked = mDeliveryTurns.End();
    if (marked & kMidiInDrainer) {
        mMidiInDrain.Kick();
    }
    if (marked & kSurfaceDrainer) {
        mSurfaceDrain.Kick();
    }
}

} // namespace core
