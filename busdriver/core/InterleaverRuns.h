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
        visit(mAt, mLeft, f);
        f += mLeft;
        for (uint32_t s = mSegment + 1; s < mList.mSegmentCount; ++s) {
            visit(mList.mSegmentData[s], mList.mSegmentFrames[s], f);
            f += mList.mSegmentFrames[s];
        }
    }

private:
    // A run lies in this segment and the two after it unless segments are
    // shorter than a packet: each frame's place is its piece's first frame
    // and its offset there.
    bool NextInThreeSegments(uint8_t* (&frame)[Run])
    {
        const uint32_t second = mSegment + 1, third = mSegment + 2;
        const size_t inFirst = mLeft, toSecond = inFirst + Frames(second), toThird = toSecond + Frames(third);
        if (toThird < Run) {
            return false;
        }
        for (size_t r = 0; r < Run; ++r) {
            frame[r] = r < inFirst    ? mAt + r * FrameBytes
                       : r < toSecond ? Data(second) + (r - inFirst) * FrameBytes
                                      : Data(third) + (r - toSecond) * FrameBytes;
        }
        // The next frame, in the last segment the run reached.
        if (inFirst > Run) {
            mAt += Run * FrameBytes;
            mLeft = inFirst - Run;
        } else if (toSecond > Run) {
            mSegment = second;
            mAt = Data(second) + (Run - inFirst) * FrameBytes;
            mLeft = toSecond - Run;
        } else {
            mSegment = third;
            mAt = Data(third) + (Run - toSecond) * FrameBytes;
            mLeft = toThird - Run;
        }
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

    // Past the list's last segment there are no frames (and its entries are
    // not read).
    size_t Frames(uint32_t s) const { return s < mList.mSegmentCount ? mList.mSegmentFrames[s] : 0; }
    uint8_t* Data(uint32_t s) const { return s < mList.mSegmentCount ? mList.mSegmentData[s] : mAt; }

    const FrameList& mList;
    size_t mFramesLeft = 0;
    uint32_t mSegment = 0;
    uint8_t* mAt = nullptr; // the next frame
    size_t mLeft = 0;       // frames of the segment from mAt on
};

} // namespace core
