/*
 * PutMIDIEvent queues an event and kicks the pump, RunMidiOutPump takes one block and writes it,
 * and the write's completion calls BlockWritten to free that block.
 */
#include "busdriver/core/MidiOutPump.h"

namespace core {

MidiOutPump::MidiOutPump(MidiOutWriter& writer)
    : mWriter(writer), mPump([this] { return RunMidiOutPump(); })
{
}

uint32_t MidiOutPump::PutMIDIEvent(MIDIEvent event)
{
    if (!mRing.Put(event)) {
        return 99;
    }
    mPump.Kick();
    return 0;
}

void MidiOutPump::BlockWritten()
{
    // The ring is freed before the pump learns of the completion, so any TakeBlock that follows
    // finds no block in flight.
    mRing.BlockDone();
    mPump.WriteCompleted();
}

void MidiOutPump::DropQueued()
{
    while (mRing.TakeBlock().length != 0) {
        mRing.BlockDone();
    }
}

StepResult MidiOutPump::RunMidiOutPump()
{
    const MidiOutRing::Block block = mRing.TakeBlock();
    if (block.length == 0) {
        return StepResult::Done;
    }
    if (mWriter.WriteMidiOutBlock(block.data, block.length) != 0) {
        // Counts as sent: neither resent nor left to stall the ring.
        mRing.BlockDone();
        return StepResult::NotIssued;
    }
    return StepResult::Issued;
}

} // namespace core
