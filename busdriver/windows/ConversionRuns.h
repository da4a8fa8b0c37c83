#pragma once
// What the processors' own conversion sets share: a run of whole samples in
// blocks from its start, what the blocks leave over given to the portable
// routines, and the set of routines, one per sample width.
//
// A unit's file instantiates these with its own file-local type, so that
// code built for one processor never stands in for another's. Unit:
// kBlock, the samples a block holds; Vector, Load, Store and Mix (the
// saturating add) for kBlock channel-half words; Block<S, Step>, kBlock
// samples of S bytes Step bytes apart from q, with Widen(q) reading
// kReadSpan bytes from q and, where the unit captures such samples,
// Narrow(v, q) writing kWriteSpan.

#include "busdriver/windows/ClientStreamConversionSets.h"

#include <cstddef>
#include <cstdint>

namespace windows::runs {

template <class Unit>
struct Runs {
    // Blocks from the run's start that lie in the run, their bytes ending
    // within its last sample's word.
    template <uint32_t Step>
    static uint32_t BlocksIn(uint32_t run, uint32_t span)
    {
        constexpr uint32_t kWord = 4;
        const uint64_t end = uint64_t(Step) * (run - 1) + kWord;
        if (run < Unit::kBlock || end < span) {
            return 0;
        }
        const uint64_t fit = (end - span) / (uint64_t(Step) * Unit::kBlock) + 1;
        return fit < run / Unit::kBlock ? uint32_t(fit) : run / Unit::kBlock;
    }

    // The samples the blocks took.
    template <uint32_t S, uint32_t Step, bool Mix>
    static uint32_t RenderBlocks(const uint8_t* p, uint32_t run, uint32_t* target)
    {
        using Block = typename Unit::template Block<S, Step>;
        const uint32_t blocks = BlocksIn<Step>(run, Block::kReadSpan);
        for (uint32_t b = 0; b < blocks; ++b) {
            uint32_t* at = target + size_t(b) * Unit::kBlock;
            const typename Unit::Vector value = Block::Widen(p + size_t(b) * (Step * Unit::kBlock));
            Unit::Store(at, Mix ? Unit::Mix(Unit::Load(at), value) : value);
        }
        return blocks * Unit::kBlock;
    }

    template <uint32_t S, uint32_t Step>
    static uint32_t CaptureBlocks(uint8_t* p, uint32_t run, const uint32_t* source)
    {
        using Block = typename Unit::template Block<S, Step>;
        if constexpr (requires { Block::kWriteSpan; }) {
            const uint32_t blocks = BlocksIn<Step>(run, Block::kWriteSpan);
            for (uint32_t b = 0; b < blocks; ++b) {
                Block::Narrow(Unit::Load(source + size_t(b) * Unit::kBlock), p + size_t(b) * (Step * Unit::kBlock));
            }
            return blocks * Unit::kBlock;
        } else {
            return 0;
        }
    }

    // A mono or stereo stream's run; the rest, and every other stream's,
    // as the portable routines convert it.
    template <uint32_t S, bool Mix>
    static void Render(const uint8_t* p, uint32_t step, uint32_t run, uint32_t* target)
    {
        uint32_t done = 0;
        if (step == S) {
            done = RenderBlocks<S, S, Mix>(p, run, target);
        } else if (step == 2 * S) {
            done = RenderBlocks<S, 2 * S, Mix>(p, run, target);
        }
        if (done < run) {
            const ConversionSet& portable = PortableConversions();
            (Mix ? portable.mMix : portable.mRender)[S - 2](p + size_t(done) * step, step, run - done, target + done);
        }
    }

    template <uint32_t S>
    static void Capture(uint8_t* p, uint32_t step, uint32_t run, const uint32_t* source)
    {
        uint32_t done = 0;
        if (step == S) {
            done = CaptureBlocks<S, S>(p, run, source);
        } else if (step == 2 * S) {
            done = CaptureBlocks<S, 2 * S>(p, run, source);
        }
        if (done < run) {
            PortableConversions().mCapture[S - 2](p + size_t(done) * step, step, run - done, source + done);
        }
    }
};

template <class Unit>
constexpr ConversionSet Set(const char* name)
{
    using R = Runs<Unit>;
    return {name,
            {&R::template Render<2, false>, &R::template Render<3, false>, &R::template Render<4, false>},
            {&R::template Render<2, true>, &R::template Render<3, true>, &R::template Render<4, true>},
            {&R::template Capture<2>, &R::template Capture<3>, &R::template Capture<4>}};
}

} // namespace windows::runs
