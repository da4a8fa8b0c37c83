/*
 * Stands in for the platform beneath the stream engine. The constructor carves receive and
 * transmit slot memory, and the helpers write settled stream state and crafted receive packets
 * straight into the engine's fields. The overridden platform calls record submissions and register
 * writes instead of reaching a bus. Only one write completion is held at a time, until
 * CompleteWrite delivers it.
 */
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

namespace coretest {

using namespace core;

EngineTestDevice::EngineTestDevice(DriverContext& driver, bool separateSlots) : TarroBaseDevice(driver)
{
    // Without separate slots, each list gets one zeroed block of kSlotsPerList slots, and slot i
    // starts i * slotBytes into it. With separate slots, each slot gets a zeroed allocation of its
    // own.
    auto carve = [&](uint8_t** slots, uint32_t slotBytes) {
        if (!separateSlots) {
            mSlotMemory.emplace_back(new uint8_t[size_t(kSlotsPerList) * slotBytes]());
        }
        for (uint32_t i = 0; i < kSlotsPerList; ++i) {
            if (separateSlots) {
                mSlotMemory.emplace_back(new uint8_t[slotBytes]());
                slots[i] = mSlotMemory.back().get();
            } else {
                slots[i] = mSlotMemory.back().get() + size_t(i) * slotBytes;
            }
        }
    };
    carve(mRxSlotsA, kRxSlotBytes);
    carve(mRxSlotsB, kRxSlotBytes);
    carve(mTxSlotsA, kTxSlotBytes);
    carve(mTxSlotsB, kTxSlotBytes);
    mRequestHandleHeld[uint32_t(RequestPurpose::Spare)] = 1;
    mlocalNodeNum = kLocalNode;
}

void EngineTestDevice::SettleStream(uint32_t rate, uint32_t bufferFrames, uint32_t inputMask, uint32_t outputMask)
{
    SetStreamRate(rate);
    SetBufferFrames(bufferFrames);
    SetInputChannelMask(inputMask);
    SetOutputChannelMask(outputMask);
    UpdateRateClockValues();
    InitStreamState();
    // The written copies are set equal to the values just computed, so the engine sees nothing
    // left to write to the unit.
    mWrittenInputMask = mInputMask;
    mWrittenOutputMask = mOutputMask;
    mWrittenRateClock = mRateClockValue;
    mWritten21C = mRegister21CValue;
    mUnitStreaming = 1;
    mArmed = 1;
    mStreamBroken = 0;
    mSyncState = 0;
}

void EngineTestDevice::PutRxPacket(uint32_t half, uint32_t index, const RxPacket& packet)
{
    uint8_t* slot = (half == 0 ? mRxSlotsA : mRxSlotsB)[index];
    // A negative mDataLength means the length is computed as the CIP header plus 4 * dbs * blocks.
    // The defaults dbs 2 and blocks 6 give kCipBytes + 48.
    const uint32_t length =
        packet.mDataLength >= 0 ? uint32_t(packet.mDataLength) : kCipBytes + 4 * packet.mDbs * packet.mBlocks;
    WriteRxSlotWords(slot, packet.mCycle, IsochHeaderWord(length, 1, 5));
    StoreBusQuadlet(slot + kRxCipOffset, EncodeCipQuadlet0({0x02, uint8_t(packet.mDbs), 0, uint8_t(packet.mDbc)}));
    StoreBusQuadlet(slot + kRxCipOffset + 4, kCipQuadlet1);
    for (uint32_t b = 0; b < packet.mBlocks; ++b) {
        for (uint32_t j = 0; j < packet.mDbs; ++j) {
            const size_t at = kRxDataOffset + 4 * (size_t(b) * packet.mDbs + j);
            // Quadlets past the slot's end are skipped, so an oversized dbs * blocks yields a
            // header length longer than the data actually written.
            if (at + 4 <= kRxSlotBytes) {
                StoreBusQuadlet(slot + at, Pattern(index, b, j));
            }
        }
    }
}

void EngineTestDevice::PutRxHalf(uint32_t half, uint32_t count, uint32_t blocks, uint32_t firstDbc, uint32_t cycle)
{
    // Each data block carries one quadlet per input channel plus two more.
    const uint32_t dbs = mInputChannelCount + 2;
    for (uint32_t i = 0; i < count; ++i) {
        // Each packet's DBC advances by `blocks`, modulo 256, and its cycle by one, modulo 8000.
        // For example, firstDbc 250 with 8 blocks gives 250, 2, 10.
        PutRxPacket(half, i, {(firstDbc + i * blocks) % 256, dbs, blocks, -1, (cycle + i) % 8000});
    }
    (half == 0 ? mRxPacketsA : mRxPacketsB) = count;
}

void EngineTestDevice::SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths)
{
    // `lengths` must hold at least txCount entries, which are copied.
    mSubmissions.push_back({half, rxCount, txCount, std::vector<uint32_t>(lengths, lengths + txCount)});
}

uint32_t EngineTestDevice::WriteQuadletAsync(RequestHandle, uint32_t offset, uint32_t* value,
                                             WriteCompletion completion, void* context)
{
    // A scripted refusal records nothing and keeps no completion.
    if (mWriteIssueResult != kResultOk) {
        return mWriteIssueResult;
    }
    // The value is recorded as the caller passed it, with no swap to bus order.
    mWrites.push_back({offset, *value});
    if (mCompleteWritesInline) {
        completion(context, 0);
    } else {
        // Only one pending completion is kept, so a second write before CompleteWrite replaces the
        // first.
        mPendingCompletion = completion;
        mPendingContext = context;
    }
    return kResultOk;
}

void EngineTestDevice::CompleteWrite()
{
    if (mPendingCompletion != nullptr) {
        WriteCompletion completion = mPendingCompletion;
        // Cleared before the call, so a completion that issues a new write leaves that write's
        // pending completion in place.
        mPendingCompletion = nullptr;
        completion(mPendingContext, 0xC0000001u); // a failure on the bus changes nothing
    }
}

void EngineTestDevice::NotifyStatusChange()
{
    // Counted before the base class handles the notification.
    ++mNotifications;
    TarroBaseDevice::NotifyStatusChange();
}

} // namespace coretest
