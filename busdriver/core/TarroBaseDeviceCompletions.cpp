// Buffer completions: the engine runs once per half, in the completion of
// whichever of the half's two lists (receive, transmit) completes second.
// Completions that fall out of step ask for the streams to be reinitialised.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/IsochPacket.h"

namespace core {

namespace {

// Shifting right by 12 and masking with kCycleMask picks out the cycle count. For example,
// 0x00123000 gives 0x123 before the mask.
constexpr uint32_t kCycleTimeCycleShift = 12; // bits 12-24 of a bus cycle time

// RunEngine is for the second completion of a half's pair, FirstOfPair for the first one, which
// waits, and OutOfStep for counts that fit neither.
enum class Pairing { RunEngine, FirstOfPair, OutOfStep };

} // namespace

void TarroBaseDevice::HandleInputBufferACallback() { PairCompletion(CompletedList::InputA); }
void TarroBaseDevice::HandleInputBufferBCallback() { PairCompletion(CompletedList::InputB); }
void TarroBaseDevice::HandleOutputBufferACallback() { PairCompletion(CompletedList::OutputA); }
void TarroBaseDevice::HandleOutputBufferBCallback() { PairCompletion(CompletedList::OutputB); }

uint32_t TarroBaseDevice::RxStartCycleOf(uint32_t half) const
{
    const uint8_t* slot = half == 0 ? mRxStampSourceA : mRxStampSourceB;
    // Gives 0 while that half's stamp source is unset.
    return slot != nullptr ? RxArrivalCycle(slot) : 0;
}

uint32_t TarroBaseDevice::TxStartCycleOf(uint32_t half) const
{
    const uint32_t* field = half == 0 ? mTxCycleFieldA : mTxCycleFieldB;
    return field != nullptr ? (*field >> kCycleTimeCycleShift) & kCycleMask : 0;
}

// The returned reference is read and changed only under mPairingLock in PairCompletion.
uint32_t& TarroBaseDevice::CompletionCount(bool input, uint32_t half)
{
    if (input) {
        return half == 0 ? mInputCompletionsA : mInputCompletionsB;
    }
    return half == 0 ? mOutputCompletionsA : mOutputCompletionsB;
}

// For example, starting from zero: input A gives own 1, partner 0, sibling 0, which is
// FirstOfPair; output A gives own 1, partner 1, which is RunEngine; input B gives own 1 and
// sibling 1 with no offset for half B, which is FirstOfPair.
void TarroBaseDevice::PairCompletion(CompletedList list)
{
    const bool input = list == CompletedList::InputA || list == CompletedList::InputB;
    const uint32_t half = list == CompletedList::InputA || list == CompletedList::OutputA ? 0 : 1;
    uint32_t& own = CompletionCount(input, half);
    const uint32_t& partner = CompletionCount(!input, half);
    // The same direction's other half: half A runs one ahead of half B.
    const uint32_t& sibling = CompletionCount(input, 1 - half);

    Pairing pairing;
    bool logStopped = false;
    bool logCounts = false;
    uint32_t counts[3] = {};
    uint32_t rxStartCycle = 0;
    uint32_t txStartCycle = 0;
    {
        // Counting and comparing in one step: of two completions of one half
        // on two processors exactly one sees the pair complete.
        std::lock_guard guard(mPairingLock);
        ++own;
        // Only the output side checks this: outputs more than one ahead of their half's inputs
        // mean input has stopped. It is logged once while mStreamLogged is unset.
        if (!input && own > partner + 1 && !mStreamLogged) {
            logStopped = true;
            mStreamLogged = 1;
        }
        // The start cycle is stored under the lock, so whichever completion runs the engine reads
        // both cycles of the half.
        if (input) {
            (half == 0 ? mRxStartCycleA : mRxStartCycleB) = RxStartCycleOf(half);
        } else {
            (half == 0 ? mTxStartCycleA : mTxStartCycleB) = TxStartCycleOf(half);
        }
        if (own == partner) {
            pairing = Pairing::RunEngine;
            rxStartCycle = half == 0 ? mRxStartCycleA : mRxStartCycleB;
            txStartCycle = half == 0 ? mTxStartCycleA : mTxStartCycleB;
        } else if (own <= partner + 1 && own == sibling + (half == 0 ? 1 : 0)) {
            pairing = Pairing::FirstOfPair;
        } else {
            pairing = Pairing::OutOfStep;
            if (!mStreamLogged) {
                logCounts = true;
                mStreamLogged = 1;
                counts[0] = own;
                counts[1] = partner;
                counts[2] = sibling;
            }
        }
    }

    // Logging and the engine run after the pairing lock is released.
    if (logStopped) {
        LogText(half == 0 ? "Input stream stopped (A)\n" : "Input stream stopped (B)\n");
    }
    switch (pairing) {
    case Pairing::RunEngine:
        ProcessBuffer(half, rxStartCycle, txStartCycle);
        break;
    case Pairing::FirstOfPair:
        break;
    case Pairing::OutOfStep:
        // The counts are logged only the first time, but every out-of-step completion asks for the
        // rebuild and the reinitialisation.
        if (logCounts) {
            static const char* const kNames[] = {
                "TarroHandleInputBufferACallback ",
                "TarroHandleInputBufferBCallback ",
                "TarroHandleOutputBufferACallback ",
                "TarroHandleOutputBufferBCallback ",
            };
            LogText(kNames[uint32_t(list)]);
            LogDecimal(int32_t(counts[0]));
            LogText(" ");
            LogDecimal(int32_t(counts[1]));
            LogText(" (");
            LogDecimal(int32_t(counts[2]));
            LogText(")\n");
        }
        OnTransmitRebuild();
        SignalForIsocReinitialize();
        break;
    }
}

void TarroBaseDevice::SignalForIsocReinitialize()
{
    // Nothing in these completions clears the flag.
    mStreamBroken = 1;
    LogText("TarroSignalForIsocReinitialize needed\n");
}

// Does nothing at this level.
void TarroBaseDevice::OnTransmitRebuild() {}

} // namespace core
