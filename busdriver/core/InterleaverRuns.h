#pragma once
// A buffer's frames in order, a run of consecutive frames at a time wherever
// they lie: a run goes on across the end of a segment into the next ones, so
// that a routine moves whole runs however the packets cut the buffer (a packet
// holds five to twelve frames) and the rest, fewer than a run, segment by
// segment.

#include "busdriver/core/FrameList.h"

#include <cstddef>
#include <cstdint>

namespace core {

template <size_t FrameBytes, size_t Run>
class FrameRuns {
public:
    explicit FrameRuns(const FrameList& list) : mList(list)
    {
        for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
            mFramesLeft += list.mSegmentFrames[s];
        }
        if (list.mSegmentCount != 0) {
            mAt = list.mSegmentData[0];
            mLeft = list.mSegmentFrames[0];
        }
    }

    bool RunLeft() const { return mFramesLeft >= Run; }

    // The first byte of each of the next Run frames.
    void Next(uint8_t* (&frame)[Run])
    {
        if (!NextInThreeSegments(frame)) {
            NextOneByOne(frame);
        }
        mFramesLeft -= Run;
    }

    // visit(first frame, frames, f) for what is left, fewer frames than a
    // run, f being the array word of its first frame.
    template <class Visit>
    void ForEachRest(size_t f, Visit visit) const
    {
        if (mLeft != 0) {
            visit(mAt, mLeft, f);
            f += mLeft;
        }
        for (uint32_t s = mSegment + 1; s < mList.mSegmentCount; ++s) {
            visit(mList.mSegmentData[s], mList.mSegmentFrames[s], f);
            f += mList.mSegmentFrames[s];
        }
    }

private:
    // A run lies in this segment and the two after it unless segments are
    // shorter than a packet. Frame r of the run lies r frames past its
    // piece's base: the piece's first frame less the run's frames before the
    // piece, an address that may lie before the segment (so counted as a
    // number, not a pointer).
    bool NextInThreeSegments(uint8_t* (&frame)[Run])
    {
        const uint32_t second = mSegment + 1, third = mSegment + 2;
        const size_t inFirst = mLeft, toSecond = inFirst + Frames(second), toThird = toSecond + Frames(third);
        if (toThird < Run) {
            return false;
        }
        const uintptr_t firstBase = reinterpret_cast<uintptr_t>(mAt);
        const uintptr_t secondBase = reinterpret_cast<uintptr_t>(Data(second)) - inFirst * FrameBytes;
        const uintptr_t thirdBase = reinterpret_cast<uintptr_t>(Data(third)) - toSecond * FrameBytes;
        const auto place = [&](size_t r) {
            const uintptr_t base = r < inFirst ? firstBase : r < toSecond ? secondBase : thirdBase;
            return reinterpret_cast<uint8_t*>(base + r * FrameBytes);
        };
        for (size_t r = 0; r < Run; ++r) {
            frame[r] = place(r);
        }
        // The next frame, in the last segment the run reached.
        mAt = place(Run);
        mSegment += uint32_t(Run >= inFirst) + uint32_t(Run >= toSecond);
        mLeft = (Run < inFirst ? inFirst : Run < toSecond ? toSecond : toThird) - Run;
        return true;
    }

    // Past any number of short or empty segments.
    void NextOneByOne(uint8_t* (&frame)[Run])
    {
        for (size_t r = 0; r < Run; ++r) {
            while (mLeft == 0) {
                ++mSegment;
                mAt = mList.mSegmentData[mSegment];
                mLeft = mList.mSegmentFrames[mSegment];
            }
            frame[r] = mAt;
            mAt += FrameBytes;
            --mLeft;
        }
    }

    // Past the list's last segment there are no frames; what is read there is
    // the last segment's entry, which no frame then takes.
    uint32_t Last(uint32_t s) const { return s < mList.mSegmentCount ? s : mList.mSegmentCount - 1; }
    size_t Frames(uint32_t s) const
    {
        const size_t frames = mList.mSegmentFrames[Last(s)];
        return s < mList.mSegmentCount ? frames : 0;
    }
    uint8_t* Data(uint32_t s) const { return mList.mSegmentData[Last(s)]; }

    const FrameList& mList;
    size_t mFramesLeft = 0;
    uint32_t mSegment = 0;
    uint8_t* mAt = nullptr; // the next frame
    size_t mLeft = 0;       // frames of the segment from mAt on
};

} // namespace core
