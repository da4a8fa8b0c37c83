#include "busdriver/core/Interleavers.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using core::FrameList;
using core::kMaxBufferFrames;
using core::kMaxSegments;

constexpr uint32_t kGuardWords = 8;
constexpr uint32_t kArrayGuard = 0xA5A5A5A5;

uint32_t BigEndianAt(const uint8_t* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// k arrays of kMaxBufferFrames words, each with guard words on both sides.
struct Arrays {
    Arrays(uint32_t k, uint32_t fill)
        : mWidth(k), mStore(size_t(k) * kStride, kArrayGuard)
    {
        for (uint32_t j = 0; j < k; ++j) {
            std::fill_n(Word(j), kMaxBufferFrames, fill);
            mTable.push_back(Word(j));
        }
    }
    uint32_t* Word(uint32_t j) { return mStore.data() + size_t(j) * kStride + kGuardWords; }
    std::vector<uint32_t> Contents(uint32_t j) { return {Word(j), Word(j) + kMaxBufferFrames}; }
    bool GuardsIntact()
    {
        for (uint32_t j = 0; j < mWidth; ++j) {
            for (uint32_t g = 0; g < kGuardWords; ++g) {
                if (Word(j)[-1 - int(g)] != kArrayGuard || Word(j)[kMaxBufferFrames + g] != kArrayGuard) {
                    return false;
                }
            }
        }
        return true;
    }

    static constexpr size_t kStride = kMaxBufferFrames + 2 * kGuardWords;
    uint32_t mWidth;
    std::vector<uint32_t> mStore;
    std::vector<uint32_t*> mTable;
};

// A buffer of `frames` frames of `width` quadlets, laid out in packet memory
// as the segments of a list, each segment at its own place with random guard
// bytes (and so arbitrary alignment) before and after it.
struct Packets {
    Packets(uint32_t width, const std::vector<uint32_t>& segmentFrames, std::mt19937& rng)
    {
        const size_t frameBytes = 4 * size_t(width);
        std::vector<size_t> offsets;
        size_t at = 0;
        for (uint32_t frames : segmentFrames) {
            at += 1 + rng() % 12;
            offsets.push_back(at);
            at += frames * frameBytes;
        }
        mMemory.resize(at + 1 + rng() % 12);
        for (auto& b : mMemory) {
            b = uint8_t(rng());
        }
        mList = {};
        mList.mSegmentCount = uint32_t(segmentFrames.size());
        for (size_t s = 0; s < segmentFrames.size(); ++s) {
            mList.mSegmentData[s] = mMemory.data() + offsets[s];
            mList.mSegmentFrames[s] = segmentFrames[s];
            mList.mFrames += segmentFrames[s];
            mRanges.push_back({offsets[s], offsets[s] + segmentFrames[s] * frameBytes});
        }
        mList.mCapacity = mList.mFrames;
    }

    // The bytes the segments describe, in list order.
    std::vector<uint8_t> Described() const
    {
        std::vector<uint8_t> out;
        for (auto [from, to] : mRanges) {
            out.insert(out.end(), mMemory.begin() + from, mMemory.begin() + to);
        }
        return out;
    }
    void SetDescribed(const std::vector<uint8_t>& bytes)
    {
        size_t at = 0;
        for (auto [from, to] : mRanges) {
            std::copy_n(bytes.begin() + at, to - from, mMemory.begin() + from);
            at += to - from;
        }
    }
    // Everything outside the segments.
    std::vector<uint8_t> Guards() const
    {
        std::vector<uint8_t> out;
        size_t at = 0;
        for (auto [from, to] : mRanges) {
            out.insert(out.end(), mMemory.begin() + at, mMemory.begin() + from);
            at = to;
        }
        out.insert(out.end(), mMemory.begin() + at, mMemory.end());
        return out;
    }

    std::vector<uint8_t> mMemory;
    std::vector<std::pair<size_t, size_t>> mRanges;
    FrameList mList;
};

// Random cut of `frames` into 1..412 segments, some of them empty.
std::vector<uint32_t> RandomSegments(uint32_t frames, std::mt19937& rng)
{
    const uint32_t count = 1 + rng() % kMaxSegments;
    std::vector<uint32_t> cuts(count - 1);
    for (auto& c : cuts) {
        c = frames == 0 ? 0 : rng() % (frames + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 1; i < cuts.size(); i += 1 + rng() % 16) {
        cuts[i] = cuts[i - 1];
    }
    std::vector<uint32_t> sizes;
    uint32_t last = 0;
    for (uint32_t c : cuts) {
        sizes.push_back(c - last);
        last = c;
    }
    sizes.push_back(frames - last);
    return sizes;
}

constexpr uint32_t kFrameCounts[] = {1, 6, 37, 2048};
constexpr int kSegmentationsPerCount = 4;

// Every set this processor runs, the portable one first, at every width.
using SetAndWidth = std::tuple<size_t, uint32_t>;

std::string SetName(size_t set) { return core::RunnableInterleavers()[set]->mName; }

auto EverySet() { return testing::Range(size_t(0), core::RunnableInterleavers().size()); }

class InputRoutineWidth : public testing::TestWithParam<SetAndWidth> {};

TEST_P(InputRoutineWidth, AnySegmentationScattersLikeOneSegment)
{
    const auto [set, channels] = GetParam();
    const uint32_t k = channels + 2;
    const core::SampleRoutine routine = core::RunnableInterleavers()[set]->mInput[channels];
    ASSERT_NE(routine, nullptr);
    std::mt19937 rng(1000 + k);

    for (uint32_t frames : kFrameCounts) {
        Packets whole(k, {frames}, rng);
        Arrays reference(k, 0x5A5A5A5A);
        routine(whole.mList, reference.mTable.data());
        const std::vector<uint8_t> bus = whole.Described();
        for (uint32_t j = 0; j < k; ++j) {
            for (uint32_t f = 0; f < kMaxBufferFrames; ++f) {
                const uint32_t want = f < frames ? BigEndianAt(&bus[(size_t(f) * k + j) * 4]) : 0x5A5A5A5A;
                ASSERT_EQ(reference.Word(j)[f], want) << "array " << j << " frame " << f;
            }
        }

        for (int trial = 0; trial < kSegmentationsPerCount; ++trial) {
            SCOPED_TRACE(testing::Message() << frames << " frames, trial " << trial);
            Packets split(k, RandomSegments(frames, rng), rng);
            split.SetDescribed(bus);
            const std::vector<uint8_t> before = split.mMemory;
            Arrays arrays(k, 0x5A5A5A5A);
            routine(split.mList, arrays.mTable.data());
            for (uint32_t j = 0; j < k; ++j) {
                ASSERT_EQ(arrays.Contents(j), reference.Contents(j)) << "array " << j;
            }
            EXPECT_TRUE(arrays.GuardsIntact());
            EXPECT_EQ(split.mMemory, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, InputRoutineWidth, testing::Combine(EverySet(), testing::Range(0u, 19u)),
                         [](const auto& info) {
                             return SetName(std::get<0>(info.param)) + "Inputs" +
                                    std::to_string(std::get<1>(info.param));
                         });

class OutputRoutineWidth : public testing::TestWithParam<SetAndWidth> {};

TEST_P(OutputRoutineWidth, AnySegmentationGathersLikeOneSegment)
{
    const auto [set, k] = GetParam();
    const core::SampleRoutine routine = core::RunnableInterleavers()[set]->mOutput[k];
    ASSERT_NE(routine, nullptr);
    std::mt19937 rng(2000 + k);

    for (uint32_t frames : kFrameCounts) {
        Arrays arrays(k, 0);
        for (uint32_t j = 0; j < k; ++j) {
            for (uint32_t f = 0; f < kMaxBufferFrames; ++f) {
                arrays.Word(j)[f] = uint32_t(rng());
            }
        }
        const std::vector<uint32_t> source = arrays.mStore;

        Packets whole(k, {frames}, rng);
        const std::vector<uint8_t> wholeGuards = whole.Guards();
        routine(whole.mList, arrays.mTable.data());
        const std::vector<uint8_t> bus = whole.Described();
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t j = 0; j < k; ++j) {
                ASSERT_EQ(BigEndianAt(&bus[(size_t(f) * k + j) * 4]), arrays.Word(j)[f])
                    << "array " << j << " frame " << f;
            }
        }
        EXPECT_EQ(whole.Guards(), wholeGuards);

        for (int trial = 0; trial < kSegmentationsPerCount; ++trial) {
            SCOPED_TRACE(testing::Message() << frames << " frames, trial " << trial);
            Packets split(k, RandomSegments(frames, rng), rng);
            const std::vector<uint8_t> guards = split.Guards();
            routine(split.mList, arrays.mTable.data());
            EXPECT_EQ(split.Described(), bus);
            EXPECT_EQ(split.Guards(), guards);
            EXPECT_EQ(arrays.mStore, source);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, OutputRoutineWidth, testing::Combine(EverySet(), testing::Range(1u, 19u)),
                         [](const auto& info) {
                             return SetName(std::get<0>(info.param)) + "Outputs" +
                                    std::to_string(std::get<1>(info.param));
                         });

// With no input channel enabled the routine still carries the status table:
// two received slots of 6 frames, a 10-frame buffer split inside the second.
TEST(InputRoutine, NoChannelsStillFillsBothStatusArrays)
{
    std::vector<uint8_t> slots(2 * core::kRxSlotBytes, 0xEE);
    FrameList list{};
    for (uint32_t packet = 0; packet < 2; ++packet) {
        uint8_t* data = core::RxData(&slots[packet * core::kRxSlotBytes]);
        for (uint32_t f = 0; f < 6; ++f) {
            const uint32_t frame = packet * 6 + f;
            core::StoreBusQuadlet(data + 8 * f, 0xC0u | frame);         // index, junk above bit 5
            core::StoreBusQuadlet(data + 8 * f + 4, 0x12340000u | frame); // value
        }
        list.mSegmentData[packet] = data;
    }
    list.mSegmentFrames[0] = 6;
    list.mSegmentFrames[1] = 4;
    list.mSegmentCount = 2;
    list.mFrames = list.mCapacity = 10;

    std::vector<uint32_t> index(kMaxBufferFrames, 0xFFFFFFFF);
    std::vector<uint32_t> value(kMaxBufferFrames, 0xFFFFFFFF);
    uint32_t* table[] = {index.data(), value.data()};
    core::SelectInputRoutine(0)(list, table);

    for (uint32_t f = 0; f < 10; ++f) {
        EXPECT_EQ(index[f], 0xC0u | f);
        EXPECT_EQ(value[f], 0x12340000u | f);
    }
    EXPECT_EQ(index[10], 0xFFFFFFFF);
    EXPECT_EQ(value[10], 0xFFFFFFFF);
}

// The first byte on the bus is the most significant byte of the word, in both
// directions and whatever the host's order.
TEST(Interleavers, BusByteOrder)
{
    struct Case {
        uint8_t bytes[4];
        uint32_t word;
    };
    const Case cases[] = {
        {{0x11, 0x22, 0x33, 0x44}, 0x11223344},
        {{0x80, 0x00, 0x00, 0x01}, 0x80000001},
        {{0xFF, 0x00, 0xFE, 0x7F}, 0xFF00FE7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(core::LoadBusQuadlet(c.bytes), c.word);
        uint8_t stored[4] = {};
        core::StoreBusQuadlet(stored, c.word);
        EXPECT_EQ(0, std::memcmp(stored, c.bytes, 4));

        // One input channel: index, sample, value.
        uint8_t frame[12] = {};
        std::memcpy(frame + 4, c.bytes, 4);
        FrameList in{};
        in.mSegmentData[0] = frame;
        in.mSegmentFrames[0] = 1;
        in.mSegmentCount = 1;
        uint32_t index = 0, sample = 0, value = 0;
        uint32_t* inTable[] = {&index, &sample, &value};
        core::SelectInputRoutine(1)(in, inTable);
        EXPECT_EQ(sample, c.word);

        uint8_t block[4] = {};
        FrameList out{};
        out.mSegmentData[0] = block;
        out.mSegmentFrames[0] = 1;
        out.mSegmentCount = 1;
        uint32_t word = c.word;
        uint32_t* outTable[] = {&word};
        core::SelectOutputRoutine(1)(out, outTable);
        EXPECT_EQ(0, std::memcmp(block, c.bytes, 4));
    }
}

TEST(Interleavers, SelectionByChannelCount)
{
    std::set<core::SampleRoutine> inputs, outputs;
    for (uint32_t n = 0; n <= 18; ++n) {
        inputs.insert(core::SelectInputRoutine(n));
        outputs.insert(core::SelectOutputRoutine(n));
    }
    EXPECT_EQ(inputs.size(), 19u);
    EXPECT_EQ(outputs.size(), 19u);
    EXPECT_FALSE(inputs.contains(nullptr));
    EXPECT_FALSE(inputs.contains(&core::EmptyRoutine));
    EXPECT_EQ(core::SelectOutputRoutine(0), &core::EmptyRoutine);
    EXPECT_EQ(core::SelectInputRoutine(19), nullptr);
    EXPECT_EQ(core::SelectOutputRoutine(19), nullptr);

    // The empty routine touches neither the packets nor a table.
    std::mt19937 rng(7);
    Packets packets(4, {6, 5}, rng);
    const std::vector<uint8_t> before = packets.mMemory;
    core::EmptyRoutine(packets.mList, nullptr);
    EXPECT_EQ(packets.mMemory, before);
}

// The channel halves as the Windows layer keeps them, 18 channels of two
// halves and the two status arrays, each followed by guard words, all at a
// random word offset so that no array starts where a vector unit would like.
struct Halves {
    static constexpr size_t kStride = kMaxBufferFrames + kGuardWords;
    explicit Halves(std::mt19937& rng) : mOffset(rng() % 8), mStore(mOffset + 38 * kStride)
    {
        for (auto& w : mStore) {
            w = uint32_t(rng());
        }
    }
    uint32_t* Half(uint32_t channel, uint32_t half) { return &mStore[mOffset + (2 * channel + half) * kStride]; }
    uint32_t* Status(uint32_t which) { return &mStore[mOffset + (36 + which) * kStride]; }

    // One half's table for the channels of `mask`, as the Windows layer builds it.
    std::vector<uint32_t*> Table(uint32_t mask, uint32_t half, bool input)
    {
        std::vector<uint32_t*> table;
        if (input) {
            table.push_back(Status(0));
        }
        for (uint32_t c = 0; c < 18; ++c) {
            if ((mask >> c & 1) != 0) {
                table.push_back(Half(c, half));
            }
        }
        if (input) {
            table.push_back(Status(1));
        }
        return table;
    }

    size_t mOffset;
    std::vector<uint32_t> mStore;
};

// The same bytes at another place, the list pointing into them.
Packets CopyOf(const Packets& from)
{
    Packets to = from;
    for (uint32_t s = 0; s < from.mList.mSegmentCount; ++s) {
        to.mList.mSegmentData[s] = to.mMemory.data() + (from.mList.mSegmentData[s] - from.mMemory.data());
    }
    return to;
}

uint32_t RandomMask(uint32_t channels, std::mt19937& rng)
{
    uint32_t mask = 0;
    while (uint32_t(std::popcount(mask)) < channels) {
        mask |= 1u << (rng() % 18);
    }
    return mask;
}

// Packets of `fewest` to `most` frames as the unit sends them, the first
// being the tail of one.
std::vector<uint32_t> PacketSegments(uint32_t frames, uint32_t fewest, uint32_t most, std::mt19937& rng)
{
    std::vector<uint32_t> sizes;
    for (uint32_t left = frames, first = 1; left != 0; first = 0) {
        const uint32_t packet = first != 0 ? 1 + rng() % most : fewest + rng() % (most - fewest + 1);
        sizes.push_back(std::min(packet, left));
        left -= sizes.back();
    }
    return sizes;
}

// Segments of `each` frames, the last of what is left (and longer, where a
// list has too few segments for them all).
std::vector<uint32_t> EqualSegments(uint32_t frames, uint32_t each)
{
    std::vector<uint32_t> sizes;
    for (uint32_t left = frames; left != 0; left -= sizes.back()) {
        sizes.push_back(sizes.size() + 1 == kMaxSegments ? left : std::min(each, left));
    }
    return sizes;
}

// The cuts of a buffer the processors' routines must handle as the portable
// ones do: the packets of every rate, segments of every length a block of
// four or eight can leave a rest of, and random cuts.
struct Cut {
    std::string mName;
    std::function<std::vector<uint32_t>(uint32_t, std::mt19937&)> mSegments;
};

std::vector<Cut> Cuts()
{
    std::vector<Cut> cuts = {
        {"44.1 kHz packets", [](uint32_t frames, std::mt19937& rng) { return PacketSegments(frames, 5, 6, rng); }},
        {"48 kHz packets", [](uint32_t frames, std::mt19937& rng) { return PacketSegments(frames, 6, 6, rng); }},
        {"88.2 kHz packets", [](uint32_t frames, std::mt19937& rng) { return PacketSegments(frames, 11, 12, rng); }},
        {"96 kHz packets", [](uint32_t frames, std::mt19937& rng) { return PacketSegments(frames, 12, 12, rng); }},
        {"random", [](uint32_t frames, std::mt19937& rng) { return RandomSegments(frames, rng); }},
    };
    for (uint32_t each : {4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u}) {
        cuts.push_back({"segments of " + std::to_string(each),
                        [each](uint32_t frames, std::mt19937&) { return EqualSegments(frames, each); }});
    }
    return cuts;
}

struct SetCase {
    size_t set;
    bool output;
    uint32_t width;
};

std::vector<SetCase> ProcessorSetCases()
{
    std::vector<SetCase> cases;
    for (size_t set = 1; set < core::RunnableInterleavers().size(); ++set) {
        for (uint32_t k = core::kMinInputWidth; k <= core::kMaxInputWidth; ++k) {
            cases.push_back({set, false, k});
        }
        for (uint32_t k = 1; k <= core::kMaxOutputWidth; ++k) {
            cases.push_back({set, true, k});
        }
    }
    return cases;
}

class ProcessorSet : public testing::TestWithParam<SetCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProcessorSet);

// Each routine of a processor's set against the portable routine it stands
// in for: random samples into (or from) the halves of random channel masks,
// both halves, buffers of every length a block can leave over, every cut;
// every byte of the halves, their guards and the packet memory must come out
// the same.
TEST_P(ProcessorSet, WritesWhatThePortableRoutineWrites)
{
    const SetCase c = GetParam();
    const core::InterleaverSet& portable = core::PortableInterleavers();
    const core::InterleaverSet& unit = *core::RunnableInterleavers()[c.set];
    const uint32_t channels = c.output ? c.width : c.width - core::kMinInputWidth;
    const core::SampleRoutine reference = c.output ? portable.mOutput[channels] : portable.mInput[channels];
    const core::SampleRoutine routine = c.output ? unit.mOutput[channels] : unit.mInput[channels];
    ASSERT_NE(routine, reference);
    std::mt19937 rng(3000 + 100 * uint32_t(c.output) + c.width);

    const std::vector<Cut> cuts = Cuts();
    for (uint32_t frames : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 33u, 2047u, 2048u}) {
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(testing::Message() << frames << " frames, " << cut.mName);
            const std::vector<uint32_t> segments = cut.mSegments(frames, rng);
            const uint32_t mask = RandomMask(channels, rng);
            Packets wanted(c.width, segments, rng);
            Packets got = CopyOf(wanted);
            Halves wantedHalves(rng);
            Halves gotHalves = wantedHalves;
            for (uint32_t half : {0u, 1u}) {
                reference(wanted.mList, wantedHalves.Table(mask, half, !c.output).data());
                routine(got.mList, gotHalves.Table(mask, half, !c.output).data());
            }
            ASSERT_EQ(got.mMemory, wanted.mMemory);
            ASSERT_EQ(gotHalves.mStore, wantedHalves.mStore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, ProcessorSet, testing::ValuesIn(ProcessorSetCases()), [](const auto& info) {
    return SetName(info.param.set) + (info.param.output ? "Output" : "Input") + std::to_string(info.param.width);
});

} // namespace
