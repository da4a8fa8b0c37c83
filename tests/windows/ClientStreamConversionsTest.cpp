// Each processor's own set of client-stream conversions against the portable
// set it stands in for.
#include "busdriver/windows/ClientStreamConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct ConversionSetCase {
    size_t set;
    uint32_t sampleBytes;
    uint32_t streamChannels;
    uint32_t ringBytes;
};

std::vector<ConversionSetCase> ProcessorConversionCases()
{
    std::vector<ConversionSetCase> cases;
    for (size_t set = 1; set < windows::RunnableConversions().size(); ++set) {
        for (uint32_t sampleBytes : {2u, 3u, 4u}) {
            for (uint32_t streamChannels : {1u, 2u, 8u}) {
                // Rings the periods run past the end of, one they run inside,
                // and one of no power of two (the byte path all through).
                for (uint32_t ringBytes : {256u, 16384u, 1000u}) {
                    cases.push_back({set, sampleBytes, streamChannels, ringBytes});
                }
            }
        }
    }
    return cases;
}

std::string ConversionSetCaseName(const testing::TestParamInfo<ConversionSetCase>& info)
{
    const ConversionSetCase& c = info.param;
    return std::string(windows::RunnableConversions()[c.set]->mName) + "_Bits" + std::to_string(8 * c.sampleBytes) +
           "_Channels" + std::to_string(c.streamChannels) + "_Ring" + std::to_string(c.ringBytes);
}

// A ring at a given misalignment with guard bytes before it and, unless it
// ends its allocation (where the sanitizer sees any access past it), after
// it; channel halves with guard words after them.
struct RingAndHalves {
    static constexpr uint32_t kGuard = 32;
    RingAndHalves(uint32_t ringBytes, uint32_t misalign, bool guardAfter, uint32_t frames, std::mt19937& rng)
        : mMemory(kGuard + misalign + ringBytes + (guardAfter ? kGuard : 0)), mMisalign(misalign),
          mHalves(frames + kGuard)
    {
        for (auto& b : mMemory) {
            b = uint8_t(rng());
        }
        // Sums that leave the range on both sides.
        for (auto& word : mHalves) {
            const uint32_t r = uint32_t(rng());
            word = r % 4 == 0 ? 0x7FFF0000u | (r >> 16) : r % 4 == 1 ? 0x80000000u | (r >> 16) : r;
        }
    }
    uint8_t* Ring() { return mMemory.data() + kGuard + mMisalign; }
    std::vector<uint8_t> mMemory;
    uint32_t mMisalign;
    std::vector<uint32_t> mHalves;
};

// Where two images first differ (their size where they do not): a failure
// names a byte, not two whole rings.
template <typename T>
size_t FirstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

class ProcessorConversionSet : public testing::TestWithParam<ConversionSetCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProcessorConversionSet);

// Random samples, every channel of the frame, render into the halves, mixed
// into them and capture; offsets that put the ring's end inside a frame and
// inside a sample, misaligned rings and halves, rings that end their
// allocation, runs of every length a block can leave over: the ring, its
// guards and the halves byte for byte as the portable routines leave them.
TEST_P(ProcessorConversionSet, ConvertsWhatThePortableSetConverts)
{
    const ConversionSetCase c = GetParam();
    const windows::ConversionSet& portable = windows::PortableConversions();
    const windows::ConversionSet& unit = *windows::RunnableConversions()[c.set];
    const uint32_t frameBytes = c.sampleBytes * c.streamChannels;
    std::mt19937 rng(c.sampleBytes * 1000 + c.streamChannels * 100 + c.ringBytes + uint32_t(c.set));

    for (uint32_t frames : {1u, 7u, 8u, 9u, 16u, 17u, 33u, 100u, 2048u}) {
        for (uint32_t trial = 0; trial < 8; ++trial) {
            // The first frames cross the ring's end at any of a frame's
            // bytes; or a first run of any length ends at or just before it.
            const uint32_t most = std::min(40u, c.ringBytes / frameBytes - 1);
            const uint32_t before = trial < 3 ? 1 + trial * frameBytes : (1 + uint32_t(rng()) % most) * frameBytes;
            const uint32_t offset = trial < 6 ? c.ringBytes - before - uint32_t(rng()) % frameBytes
                                              : uint32_t(rng()) % c.ringBytes;
            const uint32_t misalign = trial == 0 ? 0 : uint32_t(rng()) % 32;
            const uint32_t halvesShift = trial % 3;
            for (uint32_t k = 0; k < c.streamChannels; ++k) {
                for (int mode = 0; mode < 3; ++mode) {
                    SCOPED_TRACE(testing::Message() << frames << " frames, offset " << offset << ", misaligned by "
                                                    << misalign << ", channel " << k << ", "
                                                    << (mode == 0 ? "render" : mode == 1 ? "mixed" : "capture"));
                    RingAndHalves want(c.ringBytes, misalign, trial % 2 == 0, frames + halvesShift, rng);
                    RingAndHalves got = want;
                    const uint32_t mask = c.ringBytes - 1;
                    const windows::RingChannel wantRing{want.Ring(), mask, offset, frameBytes, c.sampleBytes, k};
                    const windows::RingChannel gotRing{got.Ring(), mask, offset, frameBytes, c.sampleBytes, k};
                    uint32_t* wantHalf = want.mHalves.data() + halvesShift;
                    uint32_t* gotHalf = got.mHalves.data() + halvesShift;
                    if (mode == 2) {
                        windows::CaptureRingChannel(portable, wantRing, frames, wantHalf);
                        windows::CaptureRingChannel(unit, gotRing, frames, gotHalf);
                    } else {
                        windows::RenderRingChannel(portable, wantRing, frames, wantHalf, mode == 1);
                        windows::RenderRingChannel(unit, gotRing, frames, gotHalf, mode == 1);
                    }
                    ASSERT_EQ(got.mMemory.size(), want.mMemory.size());
                    ASSERT_EQ(FirstDifference(got.mMemory, want.mMemory), got.mMemory.size()) << "ring image byte";
                    ASSERT_EQ(FirstDifference(got.mHalves, want.mHalves), got.mHalves.size()) << "halves word";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCase, ProcessorConversionSet, testing::ValuesIn(ProcessorConversionCases()),
                         ConversionSetCaseName);

} // namespace
