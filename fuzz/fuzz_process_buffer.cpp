// Feeds the stream engine receive lists of arbitrary packets (lengths,
// headers, frame counts, start cycles) in any stream state, half after half,
// and checks after every run that the engine's state is consistent. Every
// packet slot and channel array is an allocation of its own, so
// AddressSanitizer sees any access outside them.
#include "fuzz/FuzzInput.h"
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using coretest::EngineTestDevice;
using namespace core;

using fuzzing::Check;
using fuzzing::Input;

// True only when the whole range [begin, begin + bytes) lies inside a single one of the
// kSlotsPerList slots, each slotBytes long. A range that runs from one slot into the next fails,
// even if the two allocations happen to be adjacent.
bool InsideSlot(const uint8_t* begin, size_t bytes, uint8_t* const* slots, uint32_t slotBytes)
{
    for (uint32_t i = 0; i < kSlotsPerList; ++i) {
        if (begin >= slots[i] && begin + bytes <= slots[i] + slotBytes) {
            return true;
        }
    }
    return false;
}

void CheckList(const EngineTestDevice& device, const FrameList& list, uint32_t blockBytes, bool input)
{
    Check(list.mSegmentCount <= kMaxSegments);
    Check(list.mFrames <= list.mCapacity && list.mCapacity <= kMaxBufferFrames);
    uint32_t frames = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        frames += list.mSegmentFrames[s];
        // The cast makes the product size_t, so a large frame count times the block size cannot
        // wrap in 32 bits.
        const size_t bytes = size_t(list.mSegmentFrames[s]) * blockBytes;
        // Input segments may point into either half's receive slots, output segments into either
        // half's transmit slots.
        const bool inside = input ? InsideSlot(list.mSegmentData[s], bytes, device.mRxSlotsA, kRxSlotBytes) ||
                                        InsideSlot(list.mSegmentData[s], bytes, device.mRxSlotsB, kRxSlotBytes)
                                  : InsideSlot(list.mSegmentData[s], bytes, device.mTxSlotsA, kTxSlotBytes) ||
                                        InsideSlot(list.mSegmentData[s], bytes, device.mTxSlotsB, kTxSlotBytes);
        Check(inside);
    }
    // The segments' frames must add up to exactly the list's frame count.
    Check(frames == list.mFrames);
}

void CheckState(EngineTestDevice& device)
{
    Check(device.mRingRead < 1000 && device.mRingWrite < 1000);
    for (uint32_t count : {device.mRxPacketsA, device.mRxPacketsB, device.mTxPacketsA, device.mTxPacketsB}) {
        Check(count >= 1 && count <= kSlotsPerList);
    }
    for (uint32_t i = 0; i < kSlotsPerList; ++i) {
        Check(device.mTxLengthsA[i] <= kTxSlotBytes && device.mTxLengthsB[i] <= kTxSlotBytes);
    }
    Check(device.mSyncState <= 2);
    // Either -1 or any 8-bit DBC value.
    Check(device.mExpectedDbc >= -1 && device.mExpectedDbc <= 255);
    Check(device.mDbcErrors < 10 && device.mDbsErrors < 10);
    // 32 is the smallest entry of kSizes, the only sizes this harness ever sets.
    Check(device.BufferFramesInUse() >= 32 && device.BufferFramesInUse() <= kMaxBufferFrames);
    // The tables the move builds walk the unit's channels of the masks: the
    // counts must be those channels.
    for (auto [mask, count] : {std::pair{device.mInputMask, device.mInputChannelCount},
                               std::pair{device.mOutputMask, device.mOutputChannelCount}}) {
        // No mask bit may lie beyond the channels, and the count is the number of set bits: a mask
        // of 0b1011 needs a count of 3.
        Check((mask >> kMaxChannels) == 0 && uint32_t(std::popcount(mask)) == count);
    }
    // Lists filled under another mask are never moved; check those the
    // current counts describe.
    for (const FrameList* list : {&device.mInputListA, &device.mInputListB}) {
        if (list->mChannelCount == device.mInputChannelCount) {
            // An input frame is two quadlets more than its channels, matching dbs below: 8
            // channels give 4 * 10 = 40 bytes.
            CheckList(device, *list, 4 * (device.mInputChannelCount + 2), true);
        }
    }
    for (const FrameList* list : {&device.mOutputListA, &device.mOutputListB}) {
        if (list->mChannelCount == device.mOutputChannelCount) {
            CheckList(device, *list, 4 * device.mOutputChannelCount, false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kRates[] = {44100, 48000, 88200, 96000};
    static const uint32_t kSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
    Input in(data, size);

    DriverContext driver;
    EngineTestDevice device(driver, true);
    // Bits 0-1 pick the rate and bits 2-4 the size. Everything from bit 5 up, taken mod 3, gives
    // the sync state 0..2 that CheckState allows. Bits 8-17 give the window, and bits 18 and 19
    // give the two flags.
    const uint32_t config = in.Word();
    device.SettleStream(kRates[config & 3], kSizes[(config >> 2) & 7], in.Word(), in.Word());
    device.mSyncState = (config >> 5) % 3;
    device.mRateLocked = (config >> 7) & 1;
    device.mWindowPackets = (config >> 8) & 0x3FF;
    device.mStreamBroken = (config >> 18) & 1;
    device.mCompleteWritesInline = (config >> 19) & 1;

    // Each of the 2 × kMaxChannels × 2 arrays is its own heap buffer, filled with its channel
    // number. Growing the outer vector moves the inner vectors, and a move keeps their buffers, so
    // the attached pointers stay valid.
    std::vector<std::vector<uint32_t>> arrays;
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
            for (StreamDirection direction : {StreamDirection::Input, StreamDirection::Output}) {
                arrays.emplace_back(kMaxBufferFrames, channel);
                device.AttachChannelArray(direction, half, channel, arrays.back().data());
            }
        }
    }

    for (uint32_t run = 0; run < 64 && !in.Empty(); ++run) {
        // Bit 0 picks the half and bit 1 completes a pending write first. The setter runs only
        // when bits 2-4 are all set, one op in eight.
        const uint8_t op = in.Byte();
        const uint32_t half = op & 1;
        if (op & 2) {
            device.CompleteWrite();
        }
        if ((op & 0x1C) == 0x1C) {
            // A setter from another layer between two runs.
            const uint32_t value = in.Word();
            switch (value & 3) {
            case 0: device.SetInputChannelMask(in.Word()); break;
            case 1: device.SetOutputChannelMask(in.Word()); break;
            case 2: device.SetBufferFrames(kSizes[(value >> 2) & 7]); break;
            case 3: device.SetStreamRate(kRates[(value >> 2) & 3]); break;
            }
        }
        // Overwrite some packets of the half's receive list; the others keep
        // what an earlier run left there.
        uint8_t* const* slots = half == 0 ? device.mRxSlotsA : device.mRxSlotsB;
        const uint32_t packets = half == 0 ? device.mRxPacketsA : device.mRxPacketsB;
        // No more packets are crafted than the half's list holds.
        const uint32_t crafted = std::min<uint32_t>(in.Byte(), packets);
        // Read after any setter above, so a new input mask already shows in the block size.
        const uint32_t dbs = device.mInputChannelCount + 2;
        for (uint32_t i = 0; i < crafted; ++i) {
            const uint8_t shape = in.Byte();
            uint8_t* slot = slots[i];
            uint32_t length;
            uint8_t packetDbs = uint8_t(dbs);
            // Bit 7 gives any length and DBS. Otherwise the packet is well formed: the CIP header
            // plus (shape & 0x1F) blocks of dbs quadlets, so dbs 10 with 3 blocks gives kCipBytes
            // + 120.
            if (shape & 0x80) {
                length = in.Half();
                packetDbs = in.Byte();
            } else {
                length = kCipBytes + 4 * dbs * (shape & 0x1F);
            }
            WriteRxSlotWords(slot, in.Half(), IsochHeaderWord(length, 1, 0));
            // Without bit 6 the DBC continues from the expected one, 6 per packet, wrapping at
            // 256. With expected 250 and i = 2 this gives 262 & 0xFF = 6. With expected -1 and i =
            // 0 it gives 255.
            const uint32_t dbc = shape & 0x40 ? in.Byte() : uint32_t(device.mExpectedDbc + i * 6) & 0xFF;
            StoreBusQuadlet(slot + kRxCipOffset, EncodeCipQuadlet0({0, packetDbs, in.Byte(), uint8_t(dbc)}));
            StoreBusQuadlet(slot + kRxCipOffset + 4, kCipQuadlet1);
        }
        // Both values are kept below 8192.
        device.ProcessBuffer(half, in.Half() % 8192, in.Half() % 8192);
        CheckState(device);
    }
    return 0;
}
