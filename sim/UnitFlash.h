#pragma once
// A unit's flash: the 8192-byte data window, the two partitions and the
// steps the host starts through the flash-control registers. A step runs for
// its time on the virtual clock; the state moves on lazily, whenever the
// flash is looked at, so nothing is scheduled on the clock. Faults make a
// step fail, take longer, or see a damaged block, per partition and attempt
// (an attempt is counted by the partition's accepted erases).

#include "sim/VirtualClock.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct FlashTimings {
    Cycles mErase = CyclesFromMilliseconds(3000);
    uint64_t mProgramBaseMicroseconds = 5000; // plus 1 ms per KiB of the block
    uint64_t mProgramPerKiBMicroseconds = 1000;
    Cycles mFinish = CyclesFromMilliseconds(10);
};

struct FlashFault {
    enum class Kind : uint8_t {
        EraseFails,     // the erase ends with an error, the partition neither erased nor finished
        EraseSlow,      // the erase takes mDuration
        ProgramFails,   // block mBlock is refused: an error, nothing written, the CRC kept
        BlockCorrupted, // block mBlock has one bit flipped in the window before it is programmed
        FinishFails,    // the finish ends with an error, the partition stays open
    };
    Kind mKind;
    uint32_t mPartition;
    uint32_t mAttempts = 1; // the fault holds for attempts 1 to mAttempts
    uint32_t mBlock = 1;    // the block's number within the attempt, from 1
    Cycles mDuration = 0;
};

enum class FlashPartitionState : uint8_t { Neither, Erased, Finished };

struct FlashPartition {
    // The partition's bytes; 0xFF where erased (empty: never erased).
    std::vector<uint8_t> mContents;
    uint32_t mPosition = 0; // where the next block goes
    FlashPartitionState mState = FlashPartitionState::Neither;
    uint32_t mFinishedLength = 0;
    uint32_t mErases = 0;
    uint32_t mBlocksThisAttempt = 0;
    // The version word the partition gives at power-on: its first four bytes,
    // little-endian, when finished; 0 after an erase not finished since;
    // none when never flashed.
    std::optional<uint32_t> PoweredVersion() const;
};

class UnitFlash {
public:
    UnitFlash();

    // The host's side; `now` lets a step that is due end first.
    void WriteWindow(uint32_t offset, const uint8_t* data, uint32_t length, Cycles now);
    // 0x144, 0x180, 0x184 and 0x188 (others are ignored).
    void WriteRegister(uint32_t offset, uint32_t value, Cycles now);
    uint32_t Status(Cycles now);

    // Power goes: a step not yet done is lost (an erase in progress leaves
    // the partition neither erased nor finished).
    void PowerOff(Cycles now);

    void SetTimings(const FlashTimings& timings) { mTimings = timings; }
    void InjectFault(const FlashFault& fault) { mFaults.push_back(fault); }

    const std::vector<uint8_t>& Window() const { return mWindow; }
    // Partition 1 or 2 as of `now`.
    const FlashPartition& Partition(uint32_t partition, Cycles now);
    // The guarded opcodes taken, known ones only, whether they ran or not.
    const std::vector<uint32_t>& Opcodes() const { return mOpcodes; }
    void ClearOpcodes() { mOpcodes.clear(); }

private:
    enum class Step : uint8_t { None, Erase, Program, Finish };

    void Settle(Cycles now);
    void Opcode(uint32_t value, Cycles now);
    void Refuse();
    void Begin(Step step, Cycles now, Cycles duration, uint32_t result);
    void EndStep();
    const FlashFault* FaultFor(FlashFault::Kind kind, uint32_t partition, uint32_t block = 0) const;
    FlashPartition& PartitionAt(uint32_t partition) { return mPartitions[partition == 2 ? 1 : 0]; }

    FlashTimings mTimings;
    std::vector<FlashFault> mFaults;
    std::vector<uint8_t> mWindow;
    FlashPartition mPartitions[2];
    std::vector<uint32_t> mOpcodes;

    uint32_t mPartitionRegister = 0;
    uint32_t mBlockLength = 0;
    bool mGuardArmed = false;
    uint32_t mState = 0;
    uint16_t mCrc = 0;

    // The step running: what it does and its outcome when it ends.
    Step mStep = Step::None;
    Cycles mStepEnds = 0;
    uint32_t mStepPartition = 0;
    uint32_t mStepLength = 0;
    uint32_t mStepResult = 0;
    bool mRefusedDuringStep = false;
};

// Folds bytes into the unit's running CRC (0x1021, most significant bit first,
// not reflected, no final XOR), each group of four last byte first: the host
// folds the words of its buffer as its little-endian memory holds them.
uint16_t FoldFlashCrc(uint16_t crc, const uint8_t* bytes, uint32_t length);

} // namespace sim
