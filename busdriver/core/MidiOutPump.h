#pragma once
// MIDI out to the unit: the ring, and the pump that sends it one block at a
// time. Whatever the producers queue while a block is on the bus leaves with
// the next block.

#include "busdriver/core/MidiOutRing.h"
#include "busdriver/core/RegisterPump.h"

#include <cstdint>

namespace core {

// The one write the MIDI-out pump needs of its device.
class MidiOutWriter {
public:
    // Issues one asynchronous block write to the unit's MIDI-out window and
    // returns 0, or returns non-zero when it could not be issued. The bytes stay
    // untouched until the write's completion, which, whatever its outcome, calls
    // MidiOutPump::BlockWritten(). A write that was not issued never completes.
    virtual uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length) = 0;

protected:
    ~MidiOutWriter() = default;
};

class MidiOutPump {
public:
    explicit MidiOutPump(MidiOutWriter& writer);
    MidiOutPump(const MidiOutPump&) = delete;
    MidiOutPump& operator=(const MidiOutPump&) = delete;

    // From any context. 0 when queued, 99 when the ring is full (the event is
    // not queued).
    uint32_t PutMIDIEvent(MIDIEvent event);
    void KickMidiOutPump() { mPump.Kick(); }
    // From the completion of every block write.
    void BlockWritten();

    void Stop() { mPump.Stop(); }
    void Restart() { mPump.Restart(); }
    // Once the stopped pump is idle: what is queued is dropped, as for a unit
    // that is gone.
    void DropQueued();

    bool IsFull() const { return mRing.IsFull(); }
    bool IsBusy() const { return mPump.IsBusy(); }
    uint32_t Queued() const { return mRing.Queued(); }

private:
    StepResult RunMidiOutPump();

    MidiOutWriter& mWriter;
    MidiOutRing mRing;
    RegisterPump mPump;
};

} // namespace core
