// The interleavers against copies of the same bytes, over buffers laid out
// as the engine describes them: whole packets of 5-6 (44.1 kHz), 6 (48 kHz),
// 11-12 (88.2 kHz) or 12 (96 kHz) frames in their slots, the first segment
// being the tail of a packet; the slots start on a page, as a DMA buffer
// does, and each array a cache line further into its page than the one
// before.
//
// Every figure compares the shortest of the iterations' timings, which
// alternate, in the same run. Counters speed_of_*: the other's time over the
// routine's, so that 1 is as fast and below 1 slower: speed_of_copy_in_place
// against memcpy of each segment between its slot and a buffer (the same
// bytes where they lie, a slot apart); speed_of_inline_moves against the same
// segments moved with 16-byte moves written inline (no call, no size
// dispatch: the layout's floor); speed_of_memcpy against one memcpy of as
// many bytes, contiguous. vs_memcpy and vs_naive are the routine's time over
// memcpy's, or over a loop over channels inside the frame loop. The
// reported time and bytes_per_second are the routine's alone. The goal: at
// 2048 frames every width at half the in-place copy's speed or better, at
// every rate; the other two at 2048 frames are printed as information.
#include "busdriver/core/Interleavers.h"
#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"
#include "bench/BenchGoals.h"
#include "bench/SegmentCopies.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPageBytes = 4096;
constexpr size_t kLineBytes = 64;

// Bytes from the start of a page on, each set to one value.
class Pages {
public:
    Pages() = default;
    Pages(size_t bytes, uint8_t value)
        : mStart(static_cast<uint8_t*>(std::aligned_alloc(kPageBytes, WholePages(bytes))))
    {
        if (!mStart) {
            throw std::bad_alloc();
        }
        std::memset(mStart.get(), value, bytes);
    }
    uint8_t* data() const { return mStart.get(); }

private:
    static size_t WholePages(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

    struct Free {
        void operator()(uint8_t* at) const { std::free(at); }
    };
    std::unique_ptr<uint8_t, Free> mStart;
};

struct Setup {
    Setup(bool input, uint32_t width, uint32_t frames, uint32_t rate)
        : mWidth(width), mFrames(frames)
    {
        const uint32_t slotBytes = input ? core::kRxSlotBytes : core::kTxSlotBytes;
        const uint32_t dataOffset = input ? core::kRxDataOffset : core::kTxDataOffset;
        // Every buffer starts on a page, and the arrays lie in one block, each
        // a cache line further into its page than the one before: where the
        // heap put them, the figures moved from run to run with their places
        // in the cache.
        mSlots = Pages(size_t(frames / 4 + 4) * slotBytes, 0x5C);
        uint8_t* const slots = mSlots.data();
        mList = {};
        // Frames per packet from the unit's accumulator; the buffer starts
        // three blocks into the first packet.
        uint32_t described = 0, skip = 3;
        for (uint32_t i = 0; described < frames; ++i) {
            const uint32_t blocks = uint32_t((uint64_t(i + 1) * rate) / 8000 - (uint64_t(i) * rate) / 8000);
            const uint32_t from = i == 0 ? skip : 0;
            const uint32_t take = std::min(blocks - from, frames - described);
            mList.mSegmentData[mList.mSegmentCount] = &slots[size_t(i) * slotBytes + dataOffset + 4 * width * from];
            mList.mSegmentFrames[mList.mSegmentCount] = take;
            ++mList.mSegmentCount;
            described += take;
        }
        mList.mFrames = mList.mCapacity = frames;
        mArrays = Pages(4 * width * kArrayStride, 0);
        uint32_t* const arrays = reinterpret_cast<uint32_t*>(mArrays.data());
        for (uint32_t j = 0; j < width; ++j) {
            uint32_t* array = arrays + size_t(j) * kArrayStride;
            std::fill_n(array, core::kMaxBufferFrames, 0x01020304 * (j + 1));
            mTable.push_back(array);
        }
        mCopyFrom = Pages(Bytes(), 0x11);
        mCopyTo = Pages(Bytes(), 0);
    }
    size_t Bytes() const { return size_t(4) * mWidth * mFrames; }

    // Words from one array's start to the next one's.
    static constexpr size_t kArrayStride = core::kMaxBufferFrames + kLineBytes / 4;

    uint32_t mWidth, mFrames;
    Pages mSlots;
    core::FrameList mList;
    Pages mArrays;
    std::vector<uint32_t*> mTable;
    Pages mCopyFrom, mCopyTo;
};

[[gnu::noinline]] void NaiveInput(const core::FrameList& list, uint32_t* const* table, uint32_t width)
{
    size_t f = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        const uint8_t* p = list.mSegmentData[s];
        for (uint32_t n = 0; n < list.mSegmentFrames[s]; ++n, p += 4 * width, ++f) {
            for (uint32_t j = 0; j < width; ++j) {
                table[j][f] = core::LoadBusQuadlet(p + 4 * j);
            }
        }
    }
}

[[gnu::noinline]] void NaiveOutput(const core::FrameList& list, uint32_t* const* table, uint32_t width)
{
    size_t f = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        uint8_t* p = list.mSegmentData[s];
        for (uint32_t n = 0; n < list.mSegmentFrames[s]; ++n, p += 4 * width, ++f) {
            for (uint32_t j = 0; j < width; ++j) {
                core::StoreBusQuadlet(p + 4 * j, table[j][f]);
            }
        }
    }
}

template <typename F>
double Seconds(int repeats, F&& run)
{
    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
        run();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Run(benchmark::State& state, bool input)
{
    const uint32_t width = uint32_t(state.range(0));
    Setup setup(input, width, uint32_t(state.range(1)), uint32_t(state.range(2)));
    const core::SampleRoutine routine = input ? core::SelectInputRoutine(width - 2) : core::SelectOutputRoutine(width);
    const auto naive = input ? NaiveInput : NaiveOutput;
    // Enough repeats per timing that the clock's own cost does not count.
    const int repeats = int(std::max<size_t>(1, (256 * 1024) / setup.Bytes()));

    const auto shortest = [](double& best, double seconds) { best = best == 0 ? seconds : std::min(best, seconds); };
    double routineTime = 0, copyTime = 0, naiveTime = 0, placesTime = 0, movesTime = 0;
    for (auto _ : state) {
        const double t = Seconds(repeats, [&] { routine(setup.mList, setup.mTable.data()); });
        shortest(copyTime, Seconds(repeats, [&] {
                     std::memcpy(setup.mCopyTo.data(), setup.mCopyFrom.data(), setup.Bytes());
                     benchmark::DoNotOptimize(setup.mCopyTo.data());
                 }));
        shortest(naiveTime, Seconds(repeats, [&] { naive(setup.mList, setup.mTable.data(), width); }));
        uint8_t* buffer = (input ? setup.mCopyTo : setup.mCopyFrom).data();
        shortest(placesTime, Seconds(repeats, [&] { bench::CopySegmentsInPlace(setup.mList, width, input, buffer); }));
        shortest(movesTime, Seconds(repeats, [&] { bench::MoveSegmentsInline(setup.mList, width, input, buffer); }));
        shortest(routineTime, t);
        state.SetIterationTime(t);
    }
    benchmark::DoNotOptimize(setup.mSlots.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * repeats * int64_t(setup.Bytes()));
    state.counters["frames_per_run"] = setup.mFrames;
    state.counters["speed_of_copy_in_place"] = placesTime / routineTime;
    state.counters["speed_of_inline_moves"] = movesTime / routineTime;
    state.counters["vs_memcpy"] = routineTime / copyTime;
    state.counters["speed_of_memcpy"] = copyTime / routineTime;
    state.counters["vs_naive"] = routineTime / naiveTime;
    if (setup.mFrames == 2048) {
        const std::string where = std::string(input ? "input" : "output") + " k=" + std::to_string(width) + " at " +
                                  std::to_string(state.range(2)) + " Hz";
        bench::Observe("interleavers", placesTime / routineTime, where);
        bench::Observe("interleavers against inline moves", movesTime / routineTime, where);
        bench::Observe("interleavers against memcpy", copyTime / routineTime, where);
    }
}

void BM_Input(benchmark::State& state) { Run(state, true); }
void BM_Output(benchmark::State& state) { Run(state, false); }

// Every width the engine selects: input k = channels + 2 for 0-18 channels,
// output k = 1-18 channels.
void Widths(benchmark::internal::Benchmark* b, int64_t first, int64_t last)
{
    b->ArgNames({"k", "frames", "rate"})->UseManualTime();
    for (int64_t k = first; k <= last; ++k) {
        for (int64_t frames : {32, 256, 2048}) {
            for (int64_t rate : {44100, 48000, 88200, 96000}) {
                b->Args({k, frames, rate});
            }
        }
    }
}

const bool kGoals = (bench::DefineGoal("interleavers",
                                       "interleavers at >= 0.5x the speed of copying their segments in place, every "
                                       "width and rate, 2048 frames (the chosen set: " +
                                           std::string(core::ChosenInterleavers().mName) + ")",
                                       0.5, false),
                     bench::DefineInformation("interleavers against inline moves",
                                              "interleavers' speed against inline 16-byte moves of their segments "
                                              "in place, 2048 frames",
                                              false),
                     bench::DefineInformation("interleavers against memcpy",
                                              "interleavers' speed against contiguous memcpy, 2048 frames", false),
                     true);

BENCHMARK(BM_Input)->Apply([](auto* b) { Widths(b, 2, core::kMaxChannels + 2); });
BENCHMARK(BM_Output)->Apply([](auto* b) { Widths(b, 1, core::kMaxChannels); });

} // namespace

VEXA_BENCHMARK_MAIN_WITH_GOALS()
