/*
 * Models a flash that the host drives through four registers and a byte window. A guarded, known
 * opcode starts an erase, program or finish step through Begin, which marks the flash busy and
 * sets the step's end time. Every public entry calls Settle first, so a step whose time has passed
 * completes in EndStep before the new access is handled. EndStep applies the step to its
 * partition, folds programmed bytes into the running CRC and publishes either the step's result or
 * a refusal made while it ran. FaultFor matches injected faults by partition, attempt and block.
 */
#include "sim/UnitFlash.h"

#include "protocol/UnitRegisters.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

bool IsOpcode(uint32_t value)
{
    return value == protocol::kFlashOpErase || value == protocol::kFlashOpProgram || value == protocol::kFlashOpFinish;
}

// This is one CRC-16 step with polynomial 0x1021, MSB first. The byte is XORed into the high byte,
// then there are eight shifts, each XORing 0x1021 when the top bit falls out.
uint16_t FoldByte(uint16_t crc, uint8_t byte)
{
    crc = uint16_t(crc ^ (uint16_t(byte) << 8));
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) != 0 ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

} // namespace

// For six bytes the order is 3, 2, 1, 0, then 5, 4. A trailing partial group is reversed within
// itself.
uint16_t FoldFlashCrc(uint16_t crc, const uint8_t* bytes, uint32_t length)
{
    for (uint32_t group = 0; group < length; group += 4) {
        const uint32_t end = std::min(length, group + 4);
        for (uint32_t i = end; i > group; --i) {
            crc = FoldByte(crc, bytes[i - 1]);
        }
    }
    return crc;
}

std::optional<uint32_t> FlashPartition::PoweredVersion() const
{
    if (mState == FlashPartitionState::Finished) {
        return uint32_t(mContents[0]) | uint32_t(mContents[1]) << 8 | uint32_t(mContents[2]) << 16 |
               uint32_t(mContents[3]) << 24;
    }
    // Any counted erase gives 0, even one that failed or was cut off by power loss.
    if (mErases > 0) {
        return 0u;
    }
    return std::nullopt;
}

UnitFlash::UnitFlash() : mWindow(protocol::kFlashWindowBytes, 0) {}

void UnitFlash::WriteWindow(uint32_t offset, const uint8_t* data, uint32_t length, Cycles now)
{
    Settle(now);
    // A write that would run past the window is dropped whole.
    if (length > 0 && uint64_t(offset) + length <= mWindow.size()) {
        std::memcpy(mWindow.data() + offset, data, length);
    }
}

void UnitFlash::WriteRegister(uint32_t offset, uint32_t value, Cycles now)
{
    Settle(now);
    switch (offset) {
    case protocol::kRegFlashBlockLength: mBlockLength = value; break;
    case protocol::kRegFlashPartition: mPartitionRegister = value; break;
    case protocol::kRegFlashGuard: mGuardArmed = value == protocol::kFlashGuardWord; break;
    case protocol::kRegFlashOpcode: {
        const bool armed = mGuardArmed;
        // The opcode is logged when it is known and the guard was armed, even if it is then
        // refused. A refusal happens when the guard was not armed, the opcode is unknown, the
        // partition register has no capacity, or a step is still running.
        mGuardArmed = false; // every write of the opcode register uses the guard up
        if (armed && IsOpcode(value)) {
            mOpcodes.push_back(value);
        }
        if (!armed || !IsOpcode(value) || protocol::FlashPartitionCapacity(mPartitionRegister) == 0 ||
            mStep != Step::None) {
            Refuse();
            return;
        }
        Opcode(value, now);
        break;
    }
    default: break;
    }
}

uint32_t UnitFlash::Status(Cycles now)
{
    Settle(now);
    return protocol::FlashStatusWord(mState, mCrc);
}

const FlashPartition& UnitFlash::Partition(uint32_t partition, Cycles now)
{
    Settle(now);
    return PartitionAt(partition);
}

// Settle runs first, so a step whose time has already passed still completes. An erase cut short
// still counts in mErases, so PoweredVersion gives 0 for it. A program cut short never copies its
// bytes.
void UnitFlash::PowerOff(Cycles now)
{
    Settle(now);
    if (mStep == Step::Erase) {
        PartitionAt(mStepPartition).mState = FlashPartitionState::Neither;
    }
    mStep = Step::None;
    mRefusedDuringStep = false;
    mGuardArmed = false;
    mState = protocol::kFlashStateIdle;
}

void UnitFlash::Refuse()
{
    // A step already running goes on, but its end does not hide the refusal.
    mRefusedDuringStep = mStep != Step::None;
    mState = protocol::kFlashStateRefused;
}

const FlashFault* UnitFlash::FaultFor(FlashFault::Kind kind, uint32_t partition, uint32_t block) const
{
    // Any partition number other than 2 maps to the first slot, the same as PartitionAt.
    const FlashPartition& p = mPartitions[partition == 2 ? 1 : 0];
    for (const FlashFault& fault : mFaults) {
        const bool blockMatters = kind == FlashFault::Kind::ProgramFails || kind == FlashFault::Kind::BlockCorrupted;
        // The attempt number is the partition's erase count, raised before this lookup. With
        // mAttempts set to 1, the first erase matches and the second (mErases 2) does not.
        if (fault.mKind == kind && fault.mPartition == partition && p.mErases <= fault.mAttempts &&
            (!blockMatters || fault.mBlock == block)) {
            return &fault;
        }
    }
    return nullptr;
}

void UnitFlash::Opcode(uint32_t value, Cycles now)
{
    const uint32_t partition = mPartitionRegister;
    FlashPartition& p = PartitionAt(partition);
    if (value == protocol::kFlashOpErase) {
        // A new attempt restarts block numbering and clears the running CRC.
        ++p.mErases;
        p.mBlocksThisAttempt = 0;
        mCrc = 0;
        const FlashFault* slow = FaultFor(FlashFault::Kind::EraseSlow, partition);
        const bool fails = FaultFor(FlashFault::Kind::EraseFails, partition) != nullptr;
        Begin(Step::Erase, now, slow != nullptr ? slow->mDuration : mTimings.mErase,
              fails ? protocol::kFlashStateEraseFailed : protocol::kFlashStateDone);
        return;
    }
    if (value == protocol::kFlashOpProgram) {
        // The block number is used up even when the block fails below.
        const uint32_t block = ++p.mBlocksThisAttempt;
        const uint32_t length = mBlockLength;
        if (length > mWindow.size() || p.mState != FlashPartitionState::Erased ||
            uint64_t(p.mPosition) + length > protocol::FlashPartitionCapacity(partition) ||
            FaultFor(FlashFault::Kind::ProgramFails, partition, block) != nullptr) {
            // The failure is reported at once; no step starts and the state is never busy.
            mState = protocol::kFlashStateProgramFailed;
            return;
        }
        if (length > 0 && FaultFor(FlashFault::Kind::BlockCorrupted, partition, block) != nullptr) {
            // The lowest bit of the window byte at the middle of the block is flipped, so for
            // length 1024 that is byte 511. The flip stays in the window.
            mWindow[(length - 1) / 2] ^= 0x01;
        }
        mStepLength = length;
        // With the default timings a 4096-byte block takes 5000 + 4096 × 1000 / 1024 = 9000 µs.
        const uint64_t us = mTimings.mProgramBaseMicroseconds + uint64_t(length) * mTimings.mProgramPerKiBMicroseconds / 1024;
        Begin(Step::Program, now, CyclesFromMicroseconds(us), protocol::kFlashStateDone);
        return;
    }
    // A finish is accepted only on an erased partition; it never becomes a step otherwise.
    if (p.mState != FlashPartitionState::Erased) {
        mState = protocol::kFlashStateFinishFailed;
        return;
    }
    const bool fails = FaultFor(FlashFault::Kind::FinishFails, partition) != nullptr;
    Begin(Step::Finish, now, mTimings.mFinish, fails ? protocol::kFlashStateFinishFailed : protocol::kFlashStateDone);
}

void UnitFlash::Begin(Step step, Cycles now, Cycles duration, uint32_t result)
{
    mStep = step;
    mStepEnds = now + duration;
    // The partition is captured here so that later writes to the partition register cannot
    // redirect the step when it ends.
    mStepPartition = mPartitionRegister;
    mStepResult = result;
    mRefusedDuringStep = false;
    mState = protocol::kFlashStateBusy;
}

void UnitFlash::Settle(Cycles now)
{
    // At most one step can be pending, because Opcode refuses while one runs, so a single check is
    // enough.
    if (mStep != Step::None && now >= mStepEnds) {
        EndStep();
    }
}

void UnitFlash::EndStep()
{
    FlashPartition& p = PartitionAt(mStepPartition);
    const bool ok = mStepResult == protocol::kFlashStateDone;
    switch (mStep) {
    case Step::Erase:
        if (ok) {
            // A successful erase fills the partition's whole capacity with 0xFF and restarts
            // writing at position 0.
            p.mContents.assign(protocol::FlashPartitionCapacity(mStepPartition), 0xFF);
            p.mPosition = 0;
            p.mFinishedLength = 0;
            p.mState = FlashPartitionState::Erased;
        } else {
            p.mState = FlashPartitionState::Neither;
        }
        break;
    case Step::Program:
        mCrc = FoldFlashCrc(mCrc, mWindow.data(), mStepLength);
        std::memcpy(p.mContents.data() + p.mPosition, mWindow.data(), mStepLength);
        p.mPosition += mStepLength;
        break;
    case Step::Finish:
        if (ok) {
            p.mState = FlashPartitionState::Finished;
            p.mFinishedLength = p.mPosition;
        }
        break;
    case Step::None: break;
    }
    // A refusal made while the step ran takes the place of the step's result, and that result is
    // lost.
    mState = mRefusedDuringStep ? protocol::kFlashStateRefused : mStepResult;
    mStep = Step::None;
    mRefusedDuringStep = false;
}

} // namespace sim
