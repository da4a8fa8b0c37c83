// The direct-call client's period: input halves into its rings, its
// callback, its rings copied or mixed into the output halves.
#include "busdriver/windows/AudioClientInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames per period as GetBufferFrames reports them. Each half holds this many 32-bit samples, so
// one period moves 16 bytes through a ring.
constexpr uint32_t kFrames = 4;
constexpr uint32_t kWords = windows::AudioClientInterface::kRingBytes / 4;

// A client whose ring and half pointers all point at its own vectors. Every opened input shares
// one ring and one pair of halves, and so does every opened output, so a test can inspect the
// vectors directly.
class PeriodClient : public windows::AudioClientInterface {
public:
    // The wrap starts at the ring's full size, and the period callback goes to Callback with this
    // object as its context.
    PeriodClient()
    {
        mRingWrap = kRingBytes;
        mPeriodCallback = &PeriodClient::Callback;
        mPeriodContext = this;
    }
    uint32_t GetBufferFrames() override { return kFrames; }

    // Records each position it is handed and returns mNextOffset, which lets a test choose the
    // offset the client reports back.
    static uint32_t Callback(uint32_t position, void* context)
    {
        auto* self = static_cast<PeriodClient*>(context);
        self->mPositions.push_back(position);
        return self->mNextOffset;
    }

    // Only inputs set a bit in mInputMask. Outputs are chosen by the mask that each
    // ProcessClientPeriod call is given.
    void OpenInput(uint32_t channel)
    {
        mInputMask |= uint64_t(1) << channel;
        mInputRings[channel] = mInputRing.data();
        mInputHalves[channel] = {mInputHalfA.data(), mInputHalfB.data()};
    }
    void OpenOutput(uint32_t channel)
    {
        mOutputRings[channel] = mOutputRing.data();
        mOutputHalves[channel] = {mOutputHalfA.data(), mOutputHalfB.data()};
    }
    void SetRingOffset(uint32_t bytes) { mRingOffset = bytes; }
    void SetRingWrap(uint32_t bytes) { mRingWrap = bytes; }

    std::vector<uint32_t> mInputRing = std::vector<uint32_t>(kWords, 0);
    std::vector<uint32_t> mOutputRing = std::vector<uint32_t>(kWords, 0);
    std::vector<uint32_t> mInputHalfA = std::vector<uint32_t>(kFrames, 0);
    std::vector<uint32_t> mInputHalfB = std::vector<uint32_t>(kFrames, 0);
    std::vector<uint32_t> mOutputHalfA = std::vector<uint32_t>(kFrames, 0);
    std::vector<uint32_t> mOutputHalfB = std::vector<uint32_t>(kFrames, 0);
    std::vector<uint32_t> mPositions;
    uint32_t mNextOffset = 0;
};

TEST(ClientPeriod, ExchangesAtTheRingOffsetAndReturnsTheNextOne)
{
    PeriodClient client;
    client.OpenInput(3);
    client.OpenOutput(16);
    client.mInputHalfB = {1, 2, 3, 4};
    client.SetRingOffset(64);
    for (uint32_t i = 0; i < kFrames; ++i) {
        client.mOutputRing[16 + i] = 100 + i;
    }
    client.mNextOffset = 0x8010; // beyond the wrap: reduced by it

    // Half 1 is exchanged at byte 64, which is word 16. Input half B lands in ring words 16 to 19,
    // those output ring words reach output half B, and half A stays zero.
    EXPECT_EQ(client.ProcessClientPeriod(1, uint64_t(1) << 16, 0), 0x10u);
    EXPECT_EQ(std::vector<uint32_t>(client.mInputRing.begin() + 16, client.mInputRing.begin() + 20),
              (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(client.mOutputHalfB, (std::vector<uint32_t>{100, 101, 102, 103}));
    EXPECT_EQ(client.mOutputHalfA, (std::vector<uint32_t>(kFrames, 0)));

    // A period with no outputs still runs the callback. Its position is 16: one period of four
    // 4-byte frames past the first call's 0, whatever the ring offset is.
    client.ProcessClientPeriod(0, 0, 0);
    EXPECT_EQ(client.mPositions, (std::vector<uint32_t>{0, kFrames * 4}));
}

TEST(ClientPeriod, MixesWithSaturation)
{
    PeriodClient client;
    client.OpenOutput(0);
    // Each word meets the ring word below it. 5 + 7 = 12, the maximum plus 1 sticks at 0x7FFFFFFF,
    // the minimum plus -1 sticks at 0x80000000, and -1 + 2 = 1.
    client.mOutputHalfA = {5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    client.mOutputRing[0] = 7;
    client.mOutputRing[1] = 1;
    client.mOutputRing[2] = 0xFFFFFFFF; // -1
    client.mOutputRing[3] = 2;
    // With a third argument of 1, the ring is added into the output half rather than copied over
    // it.
    client.ProcessClientPeriod(0, 0, 1);
    EXPECT_EQ(client.mOutputHalfA, (std::vector<uint32_t>{12, 0x7FFFFFFF, 0x80000000, 1}));
}

TEST(ClientPeriod, APeriodPastTheRingsEndGoesOnAtItsStart)
{
    PeriodClient client;
    client.OpenInput(0);
    client.OpenOutput(0);
    client.mInputHalfA = {1, 2, 3, 4};
    client.mOutputRing[kWords - 2] = 10;
    client.mOutputRing[kWords - 1] = 11;
    client.mOutputRing[0] = 12;
    client.mOutputRing[1] = 13;
    // With 8 bytes left, frames 0 and 1 use the ring's last two words and frames 2 and 3 use its
    // first two, in both directions.
    client.SetRingOffset(windows::AudioClientInterface::kRingBytes - 8); // half a period left
    client.mNextOffset = 32;
    EXPECT_EQ(client.ProcessClientPeriod(0, 1, 0), 32u);
    EXPECT_EQ(client.mInputRing[kWords - 2], 1u);
    EXPECT_EQ(client.mInputRing[kWords - 1], 2u);
    EXPECT_EQ(client.mInputRing[0], 3u);
    EXPECT_EQ(client.mInputRing[1], 4u);
    EXPECT_EQ(client.mOutputHalfA, (std::vector<uint32_t>{10, 11, 12, 13}));

    // Mixed likewise, and an odd offset too.
    client.mOutputHalfB = {1, 1, 1, 1};
    // Six bytes before the end, no frame is word-aligned. Each one is read as four little-endian
    // bytes that straddle two words.
    client.SetRingOffset(windows::AudioClientInterface::kRingBytes - 6);
    client.ProcessClientPeriod(1, 0, 1);
    EXPECT_EQ(client.mOutputHalfB[2], 1u + (13u << 16)); // the high half of 12, the low half of 13
}

TEST(ClientPeriod, ThreePeriodsFollowTheOffsetsTheClientReturns)
{
    PeriodClient client;
    client.OpenInput(8);
    client.OpenOutput(1);
    client.SetRingWrap(64); // 16 frames
    for (uint32_t i = 0; i < 16; ++i) {
        client.mOutputRing[i] = 0x100 + i;
    }
    struct Period {
        uint32_t half;
        uint32_t returned;
        uint32_t expectedOffset; // what the period returns, reduced by the wrap
    };
    // Half 1 returns 0x48, which is 72 bytes, and the 64-byte wrap reduces it to 8. The periods
    // therefore start at bytes 0, 16 and 8.
    const Period periods[] = {{0, 16, 16}, {1, 0x48, 8}, {0, 0, 0}};
    uint32_t offset = 0;
    uint32_t sample = 1;
    for (const Period& period : periods) {
        std::vector<uint32_t>& input = period.half == 0 ? client.mInputHalfA : client.mInputHalfB;
        for (uint32_t& s : input) {
            s = sample++;
        }
        client.mNextOffset = period.returned;
        EXPECT_EQ(client.ProcessClientPeriod(period.half, uint64_t(1) << 1, 0), period.expectedOffset);
        const std::vector<uint32_t>& output = period.half == 0 ? client.mOutputHalfA : client.mOutputHalfB;
        for (uint32_t f = 0; f < kFrames; ++f) {
            // Output ring word n holds 0x100 + n, so both checks pin the exchange to the offset
            // the previous period returned.
            EXPECT_EQ(client.mInputRing[offset / 4 + f], input[f]);
            EXPECT_EQ(output[f], 0x100 + offset / 4 + f);
        }
        offset = period.expectedOffset;
    }
    EXPECT_EQ(client.mPositions, (std::vector<uint32_t>{0, 16, 32}));
}

} // namespace
