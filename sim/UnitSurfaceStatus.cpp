// How the unit reports its surface: in the record stream (main unit) or as
// status records written into the host (expansion unit).
#include "sim/Unit.h"

#include "protocol/UnitRegisters.h"

#include <algorithm>

namespace sim {

namespace {

// A write carries at most 64 bytes: 16 records.
constexpr size_t kRecordsPerWrite = 16;
// Mask of the first eleven halves; when the partial-first-write fault is armed, the first send
// reports only these halves instead of every half.
constexpr uint32_t kPositionHalves = 0x7FF; // halves 0-10
constexpr uint32_t kAllHalves = 0xFFFFFFFF;

// Each fault is one bit of mStatusFaults, so a fault's enum value must stay below 32 for the shift
// to be defined.
uint32_t FaultBit(Unit::StatusWriteFault fault) { return 1u << uint32_t(fault); }

} // namespace

// The edit and its propagation happen under one hold of mLock, so the change is reported before
// any other caller sees the new surface.
void Unit::ActOnSurface(const std::function<void(UnitSurface&)>& act)
{
    std::lock_guard guard(mLock);
    act(mSurface);
    SurfaceChangedLocked();
}

// Returns a copy taken under the lock, so the caller never sees a surface that is half edited.
UnitSurface Unit::Surface() const
{
    std::lock_guard guard(mLock);
    return mSurface;
}

// Faults accumulate as bits; each one is cleared by SendStatusHalves the first time it applies, so
// it affects one send only.
void Unit::InjectStatusWriteFault(StatusWriteFault fault)
{
    std::lock_guard guard(mLock);
    mStatusFaults |= FaultBit(fault);
}

void Unit::SurfaceChangedLocked()
{
    // The main unit copies every surface word into the record stream at once. The changed-halves
    // mask is then taken and dropped, because the record already carries everything.
    if (!IsExpansion()) {
        for (uint32_t index = 0; index < kStatusWords; ++index) {
            if (UnitSurface::IsSurfaceWord(index)) {
                mRecord.SetStatusWord(index, mSurface.Word(index));
            }
        }
        mSurface.TakeChangedHalves();
        return;
    }
    ScheduleStatusSendLocked();
}

// Never inside the access that caused it: the host's write handler may be
// running right now.
void Unit::ScheduleStatusSendLocked()
{
    // Nothing is scheduled without a bus, while a send is already pending, or unless the enable
    // register reads exactly 1. A pending send takes the mask when it runs, so several changes
    // within a cycle go out together.
    if (mBus == nullptr || mStatusSendEvent != 0 || ReadLocked(protocol::kRegStatusEnable) != 1) {
        return;
    }
    mStatusSendEvent = mBus->Clock().ScheduleAfter(1, [this] { SendStatusHalves(); });
}

void Unit::SendStatusHalves()
{
    std::vector<std::vector<uint8_t>> writes;
    {
        std::lock_guard guard(mLock);
        // Cleared first, so that a surface change made during this send schedules a new one.
        mStatusSendEvent = 0;
        // Returning before the mask is taken keeps the changes for a send after reporting is
        // enabled again.
        if (ReadLocked(protocol::kRegStatusEnable) != 1) {
            return;
        }
        uint32_t halves = mSurface.TakeChangedHalves();
        // The first send after the flag is clear sets every bit. Only bits below kHalves become
        // reports.
        if (!mStatusSentAll) {
            mStatusSentAll = true;
            halves = kAllHalves;
            if (mStatusFaults & FaultBit(StatusWriteFault::PartialFirstWrite)) {
                mStatusFaults &= ~FaultBit(StatusWriteFault::PartialFirstWrite);
                halves = kPositionHalves;
            }
        }
        std::vector<StatusReport> reports;
        // One report per set bit, in index order; for example, halves 0b101 give reports for
        // halves 0 and 2.
        for (uint32_t half = 0; half < UnitSurface::kHalves; ++half) {
            if (halves >> half & 1) {
                reports.push_back({uint8_t(half), mSurface.Half(half)});
            }
        }
        if (mStatusFaults & FaultBit(StatusWriteFault::EmptyWrite)) {
            mStatusFaults &= ~FaultBit(StatusWriteFault::EmptyWrite);
            writes.emplace_back();
        }
        // Sent in chunks of at most 16 records; for example, 20 reports become writes of 16 and 4.
        for (size_t at = 0; at < reports.size(); at += kRecordsPerWrite) {
            std::vector<StatusReport> chunk(reports.begin() + at,
                                            reports.begin() + std::min(reports.size(), at + kRecordsPerWrite));
            // Sends an extra write ahead of the first chunk, pairing a record with index 0x80 with
            // that chunk's first record.
            if (mStatusFaults & FaultBit(StatusWriteFault::IndexOutOfRange)) {
                mStatusFaults &= ~FaultBit(StatusWriteFault::IndexOutOfRange);
                writes.push_back(StatusRecords({{0x80, 0x0000}, chunk.front()}));
            }
            std::vector<uint8_t> bytes = StatusRecords(chunk);
            // Records are four bytes, so two extra zero bytes make a full chunk 66 bytes, which is
            // no longer a whole number of records.
            if (mStatusFaults & FaultBit(StatusWriteFault::RaggedLength)) {
                mStatusFaults &= ~FaultBit(StatusWriteFault::RaggedLength);
                bytes.push_back(0);
                bytes.push_back(0);
            }
            writes.push_back(std::move(bytes));
        }
    }
    // Unlocked: the host's handler may write back to this unit.
    for (const std::vector<uint8_t>& bytes : writes) {
        // The writes go out in the order they were built: the empty write, then the injected
        // record, then the chunks.
        SendToHost(protocol::kRegStatusEnable, protocol::kRegStatusAddressHigh, protocol::kRegStatusAddressLow, bytes,
                   true);
    }
}

} // namespace sim
