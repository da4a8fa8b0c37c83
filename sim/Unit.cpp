/*
 * Models the unit's side of asynchronous bus access. Read and Write classify each address with
 * RegionOf, log every access stamped with the bus clock, and send the answered ones to the
 * registers, the MIDI-out log or the flash. All state sits behind mLock: the Locked helpers expect
 * it held, and the public accessors take it and return their results by value. ConnectBus also
 * stands for power, turning the flash off on detach and re-reading the partition versions on
 * attach. Sends to the host copy the bus and target under the lock, then write without it.
 */
#include "sim/Unit.h"
#include "sim/WireQuadlet.h"

#include "protocol/ControlWord.h"
#include "protocol/OverloadGain.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"


namespace sim {

namespace {

// The register space ends where the block windows begin.
constexpr uint32_t kRegisterSpaceEnd = protocol::kMidiOutWindow;

// These four registers are stored in mRegisters like any other and then passed to
// UnitFlash::WriteRegister. A read of the opcode register gives the live flash status instead of
// the stored value.
bool IsFlashRegister(uint32_t offset)
{
    return offset == protocol::kRegFlashBlockLength || offset == protocol::kRegFlashGuard ||
           offset == protocol::kRegFlashPartition || offset == protocol::kRegFlashOpcode;
}

// Host writes to these registers are dropped, and SetRegister leaves them alone too. ReadLocked
// answers them from mIdentity or the powered versions, never from mRegisters.
bool IsIdentityRegister(uint32_t offset)
{
    return offset == protocol::kRegRegisterVersion || offset == protocol::kRegFpgaVersion ||
           offset == protocol::kRegArmVersion || offset == protocol::kRegHardwareVersion;
}

} // namespace

// The upper half of the register version is 0, so IsExpansion is false.
UnitIdentity MainUnitIdentity(uint64_t guid)
{
    return {0x00000014, 0x00030102, 0x00020007, 0x00000001, guid};
}

// Here 0x00010014 >> 16 is 1, which is what makes IsExpansion true.
UnitIdentity ExpansionUnitIdentity(uint64_t guid)
{
    return {0x00010014, 0x00030102, 0x00020007, 0x00000001, guid};
}

Unit::Unit(const UnitIdentity& identity)
    : mIdentity(identity), mPoweredFpgaVersion(identity.mFpgaVersion), mPoweredArmVersion(identity.mArmVersion)
{
    // A unit powers up at 44.1 kHz on its internal clock with the default
    // overload threshold.
    mRegisters[protocol::kRegRateClock] = protocol::RateClockValue(protocol::kClockInternal, 44100);
    mRegisters[protocol::kRegOverload] = protocol::OverloadRegisterValue(protocol::kDefaultOverloadIndex);
    // Surface word 52 mirrors the rate-and-clock register from the start. WriteLocked and
    // SetRegister keep it in step afterwards.
    mSurface.SetStatusWord(52, mRegisters[protocol::kRegRateClock]);
    SurfaceChangedLocked();
}

// The high 32 bits must name the register space and the address must be quadlet-aligned. A 4-byte
// access below kRegisterSpaceEnd is a register, and the two GUID quadlets are read-only. A write
// counts as a block only if it fits wholly inside the MIDI-out or flash window. For example, a
// 4-byte write at kMidiOutWindow fails the register test because low is not below the end, so it
// is classed as a window block.
Unit::Region Unit::RegionOf(uint64_t offset, size_t length, bool write)
{
    if ((offset >> 32) != protocol::kRegisterSpaceHigh || (offset & 3) != 0) {
        return Region::None;
    }
    const uint32_t low = uint32_t(offset);
    if (length == 4 && low < kRegisterSpaceEnd) {
        return Region::Register;
    }
    if (length == 4 && !write && (low == protocol::kRomGuidHigh || low == protocol::kRomGuidLow)) {
        return Region::Rom;
    }
    // The windows keep block bytes as they come, whole quadlets or not.
    if (write && length > 0 && low >= protocol::kMidiOutWindow &&
        uint64_t(low) + length <= uint64_t(protocol::kMidiOutWindow) + protocol::kMidiOutWindowBytes) {
        return Region::MidiOutWindow;
    }
    if (write && low >= protocol::kFlashWindow &&
        uint64_t(low) + length <= uint64_t(protocol::kFlashWindow) + protocol::kFlashWindowBytes) {
        return Region::FlashWindow;
    }
    return Region::None;
}

Cycles Unit::NowLocked() const
{
    // With no bus the time is 0, which is the value UnitAccess::mCycle documents for that case.
    return mBus != nullptr ? mBus->Clock().Now() : 0;
}

uint32_t Unit::ReadLocked(uint32_t offset) const
{
    // Registers with a source of their own are answered first. Anything else comes from
    // mRegisters, and an offset never written reads as 0.
    switch (offset) {
    case protocol::kRegRegisterVersion: return mIdentity.mRegisterVersion;
    case protocol::kRegFpgaVersion: return mPoweredFpgaVersion;
    case protocol::kRegArmVersion: return mPoweredArmVersion;
    case protocol::kRegHardwareVersion: return mIdentity.mHardwareVersion;
    case protocol::kRomGuidHigh: return uint32_t(mIdentity.mGuid >> 32);
    case protocol::kRomGuidLow: return uint32_t(mIdentity.mGuid);
    case protocol::kRegControl: return mControlBits;
    // Reading the flash status may end a step whose time has passed, which is why mFlash is
    // mutable inside this const method.
    case protocol::kRegFlashOpcode: return mFlash.Status(NowLocked());
    default: {
        auto found = mRegisters.find(offset);
        return found == mRegisters.end() ? 0 : found->second;
    }
    }
}

void Unit::WriteLocked(uint32_t offset, uint32_t value)
{
    if (IsIdentityRegister(offset)) {
        return; // read-only
    }
    if (offset == protocol::kRegControl) {
        const uint32_t before = mControlBits;
        // The host's value goes through ApplyControlWord with the current bits; it is not stored
        // as-is.
        mControlBits = protocol::ApplyControlWord(mControlBits, value);
        StreamRegisterWrittenLocked(offset, before, true);
        return;
    }
    // The previous value is read before the store so the stream hook can compare old and new; a
    // register never written counts as 0.
    const uint32_t before = ReadLocked(offset);
    mRegisters[offset] = value;
    StreamRegisterWrittenLocked(offset, before, true);
    if (offset == protocol::kRegLed) {
        mPanel.LedWritten(value);
    } else if (offset == protocol::kRegFader) {
        mPanel.FaderWritten(value);
        mSurface.MotorWritten(value);
        SurfaceChangedLocked();
    } else if (offset == protocol::kRegRateClock) {
        mSurface.SetStatusWord(52, value);
        SurfaceChangedLocked();
    } else if (offset == protocol::kRegStatusEnable && IsExpansion() && before != value) {
        mStatusSentAll = false;
        ScheduleStatusSendLocked();
    } else if (IsFlashRegister(offset)) {
        mFlash.WriteRegister(offset, value, NowLocked());
    }
}

// Every read is logged, answered or not. A gone unit answers NoNode whatever the address, and any
// region other than a register or the ROM gets AddressError. RegionOf has already ensured the
// length is 4 before the quadlet is stored.
BusStatus Unit::Read(uint64_t offset, uint8_t* data, size_t length)
{
    std::lock_guard guard(mLock);
    const Region region = RegionOf(offset, length, false);
    UnitAccess access{UnitAccess::Kind::Read, uint32_t(offset), 0, {}, false, NowLocked()};
    BusStatus status = BusStatus::AddressError;
    if (mGone) {
        status = BusStatus::NoNode;
    } else if (region == Region::Register || region == Region::Rom) {
        access.mValue = ReadLocked(uint32_t(offset));
        access.mAnswered = true;
        StoreWireQuadlet(data, access.mValue);
        status = BusStatus::Complete;
    }
    mAccesses.push_back(std::move(access));
    return status;
}

BusStatus Unit::Write(uint64_t offset, const uint8_t* data, size_t length)
{
    std::lock_guard guard(mLock);
    const Region region = RegionOf(offset, length, true);
    const bool block = region == Region::MidiOutWindow || region == Region::FlashWindow;
    // mValue is taken from the first four bytes when there are at least four, and is 0 otherwise.
    // The raw bytes are kept only for window blocks.
    UnitAccess access{block ? UnitAccess::Kind::BlockWrite : UnitAccess::Kind::Write, uint32_t(offset),
                      length >= 4 ? LoadWireQuadlet(data) : 0, {}, false, NowLocked()};
    if (block && length > 0) {
        access.mBytes.assign(data, data + length);
    }
    BusStatus status = BusStatus::AddressError;
    // A gone unit logs the write but changes nothing and answers NoNode.
    if (mGone) {
        status = BusStatus::NoNode;
    } else if (region == Region::Register) {
        WriteLocked(uint32_t(offset), access.mValue);
        access.mAnswered = true;
        status = BusStatus::Complete;
    } else if (region == Region::MidiOutWindow) {
        mMidiOutput.TakeBlock(data, length);
        access.mAnswered = true;
        status = BusStatus::Complete;
    } else if (region == Region::FlashWindow) {
        // The flash takes the offset relative to the start of its window.
        mFlash.WriteWindow(uint32_t(offset) - protocol::kFlashWindow, data, uint32_t(length), NowLocked());
        access.mAnswered = true;
        status = BusStatus::Complete;
    }
    mAccesses.push_back(std::move(access));
    return status;
}

void Unit::OnBusReset(uint32_t generation, uint16_t nodeNumber)
{
    std::lock_guard guard(mLock);
    // A unit that has seen no reset keeps generation 0 and an empty node number.
    mGeneration = generation;
    mNodeNumber = nodeNumber;
}

uint32_t Unit::Register(uint32_t offset) const
{
    std::lock_guard guard(mLock);
    return ReadLocked(offset);
}

// This is the test's path. The control value is masked rather than passed through
// ApplyControlWord, identity registers are skipped, nothing is logged, and the panel and flash are
// not told. Only the stream hook runs, with byHost false.
void Unit::SetRegister(uint32_t offset, uint32_t value)
{
    std::lock_guard guard(mLock);
    const uint32_t before = ReadLocked(offset);
    if (offset == protocol::kRegControl) {
        mControlBits = value & protocol::kControlBitsMask;
    } else if (!IsIdentityRegister(offset)) {
        mRegisters[offset] = value;
    }
    if (offset == protocol::kRegRateClock) {
        mSurface.SetStatusWord(52, value);
        SurfaceChangedLocked();
    }
    StreamRegisterWrittenLocked(offset, before, false);
}

void Unit::SetGone(bool gone)
{
    std::lock_guard guard(mLock);
    mGone = gone;
}

bool Unit::IsGone() const
{
    std::lock_guard guard(mLock);
    return mGone;
}

std::vector<UnitAccess> Unit::Accesses() const
{
    std::lock_guard guard(mLock);
    return mAccesses;
}

void Unit::ClearAccesses()
{
    std::lock_guard guard(mLock);
    mAccesses.clear();
}

void Unit::ClearLogs()
{
    std::lock_guard guard(mLock);
    mAccesses.clear();
    mMidiOutput.Clear();
    mFlash.ClearOpcodes();
}

std::vector<uint32_t> Unit::WritesTo(uint32_t offset) const
{
    std::lock_guard guard(mLock);
    std::vector<uint32_t> values;
    for (const UnitAccess& access : mAccesses) {
        // Only answered quadlet writes count. Block writes to the windows never match, even at the
        // same offset.
        if (access.IsWriteOf(offset) && access.mAnswered) {
            values.push_back(access.mValue);
        }
    }
    return values;
}

uint32_t Unit::Generation() const
{
    std::lock_guard guard(mLock);
    return mGeneration;
}

std::optional<uint16_t> Unit::NodeNumber() const
{
    std::lock_guard guard(mLock);
    return mNodeNumber;
}

MidiOutputLog Unit::MidiOutput() const
{
    std::lock_guard guard(mLock);
    return mMidiOutput;
}

UnitPanel Unit::Panel() const
{
    std::lock_guard guard(mLock);
    return mPanel;
}

std::vector<uint8_t> Unit::FlashBuffer() const
{
    std::lock_guard guard(mLock);
    return mFlash.Window();
}

std::vector<uint32_t> Unit::FlashOpcodes() const
{
    std::lock_guard guard(mLock);
    return mFlash.Opcodes();
}

FlashPartition Unit::FlashPartitionOf(uint32_t partition) const
{
    std::lock_guard guard(mLock);
    return mFlash.Partition(partition, NowLocked());
}

uint32_t Unit::FlashStatus() const
{
    std::lock_guard guard(mLock);
    return mFlash.Status(NowLocked());
}

void Unit::SetFlashTimings(const FlashTimings& timings)
{
    std::lock_guard guard(mLock);
    mFlash.SetTimings(timings);
}

void Unit::InjectFlashFault(const FlashFault& fault)
{
    std::lock_guard guard(mLock);
    mFlash.InjectFault(fault);
}

// A finished partition gives its first four bytes little-endian, so bytes 14 00 03 00 read as
// 0x00030014. A partition erased but not finished since gives 0, and one never flashed falls back
// to the identity's version.
void Unit::PowerOnLocked()
{
    mPoweredArmVersion = mFlash.Partition(protocol::kFlashPartitionFirmware, NowLocked()).PoweredVersion().value_or(mIdentity.mArmVersion);
    mPoweredFpgaVersion = mFlash.Partition(protocol::kFlashPartitionFpga, NowLocked()).PoweredVersion().value_or(mIdentity.mFpgaVersion);
}

void Unit::ConnectBus(Bus* bus)
{
    Bus* left = nullptr;
    {
        std::lock_guard guard(mLock);
        // When the unit is in cycles and the bus changes, it remembers the old bus so it can leave
        // that bus's cycles. Clearing mInCycles leaves the rejoin below to decide afresh.
        if (mInCycles && bus != mBus) {
            left = mBus;
            mInCycles = false;
        }
        // Off the bus is off power: the flash keeps what it holds, and the
        // next bus the unit joins sees the versions it holds.
        if (mBus != nullptr && bus == nullptr) {
            // This runs before mBus is replaced, so NowLocked still reads the old bus's clock when
            // the flash powers off.
            mFlash.PowerOff(NowLocked());
        }
        // Power-on is only the step from no bus to a bus. Moving directly from one bus to another
        // is not a power cycle.
        const bool poweredOn = mBus == nullptr && bus != nullptr;
        mBus = bus;
        if (poweredOn) {
            // mBus is already the new bus here, so the partitions are settled against the new
            // bus's clock.
            PowerOnLocked();
        }
    }
    // Unlocked: leaving waits for a cycle that may be calling this unit.
    if (left != nullptr) {
        left->Isoch().RemovePort(this);
    }
    std::lock_guard guard(mLock);
    JoinCyclesLocked();
}

std::optional<BusStatus> Unit::SendMidi(const std::vector<uint32_t>& events)
{
    return SendToHost(protocol::kRegMidiEnable, protocol::kRegMidiAddressHigh, protocol::kRegMidiAddressLow,
                      MidiRecords(events));
}

std::optional<BusStatus> Unit::SendStatus(const std::vector<StatusReport>& reports)
{
    // A main unit returns nothing before any register is checked.
    if (!IsExpansion()) {
        return std::nullopt;
    }
    return SendToHost(protocol::kRegStatusEnable, protocol::kRegStatusAddressHigh, protocol::kRegStatusAddressLow,
                      StatusRecords(reports));
}

std::optional<BusStatus> Unit::SendToHost(uint32_t enable, uint32_t high, uint32_t low,
                                          const std::vector<uint8_t>& bytes, bool allowEmpty)
{
    Bus* bus;
    HostTarget target;
    {
        std::lock_guard guard(mLock);
        // Nothing is sent when there is no bus, the unit is gone, or the enable register is not
        // exactly 1. An empty payload is refused unless allowEmpty is set.
        if (mBus == nullptr || mGone || ReadLocked(enable) != 1 || (bytes.empty() && !allowEmpty)) {
            return std::nullopt;
        }
        bus = mBus;
        target = HostTargetOf(ReadLocked(high), ReadLocked(low));
    }
    // Unlocked: the host's handler may write back to this unit.
    return bus->Write(target.mNodeNumber, target.mOffset, bytes.data(), bytes.size());
}

} // namespace sim
