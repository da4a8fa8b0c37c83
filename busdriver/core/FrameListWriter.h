#pragma once
// Describes the packets of one half, in arrival (or sending) order, as
// segments of the buffer being filled and of the one after it. A buffer
// boundary may fall inside a packet; the packet is then split between the two
// lists, which is allowed once per half.

#include "busdriver/core/FrameList.h"

#include <cstdint>

namespace core {

class FrameListWriter {
public:
    FrameListWriter(FrameList& current, FrameList& next, uint32_t bufferFrames)
        : mCurrent(&current), mNext(&next), mBufferFrames(bufferFrames)
    {
    }

    // The list the next packet goes to has no segment left.
    bool Full() const { return Filling().mSegmentCount >= kMaxSegments; }

    // Describes `blocks` data blocks of `blockBytes` bytes from `data` on.
    // False, with nothing described, when the packet would need a segment
    // the lists do not have, a second split, or more frames than both lists
    // have room for: the lists never describe more than their buffer.
    bool Describe(uint8_t* data, uint32_t blocks, uint32_t blockBytes);

    bool OnNextList() const { return mOnNext; }

private:
    FrameList& Filling() const { return mOnNext ? *mNext : *mCurrent; }
    static void Append(FrameList& list, uint8_t* data, uint32_t frames);

    FrameList* mCurrent;
    FrameList* mNext;
    uint32_t mBufferFrames;
    bool mOnNext = false;
};

// Inline: the engine describes every packet of a half through it.
inline void FrameListWriter::Append(FrameList& list, uint8_t* data, uint32_t frames)
{
    list.mSegmentData[list.mSegmentCount] = data;
    list.mSegmentFrames[list.mSegmentCount] = frames;
    ++list.mSegmentCount;
    list.mFrames += frames;
}

inline bool FrameListWriter::Describe(uint8_t* data, uint32_t blocks, uint32_t blockBytes)
{
    if (blocks == 0) {
        return true;
    }
    FrameList& filling = Filling();
    const uint32_t room = filling.mFrames < mBufferFrames ? mBufferFrames - filling.mFrames : 0;
    if (blocks <= room) {
        if (filling.mSegmentCount >= kMaxSegments) {
            return false;
        }
        Append(filling, data, blocks);
        if (filling.mFrames == mBufferFrames) {
            mOnNext = true;
        }
        return true;
    }
    const uint32_t rest = blocks - room;
    const uint32_t nextRoom = mNext->mFrames < mBufferFrames ? mBufferFrames - mNext->mFrames : 0;
    if (mOnNext || rest > nextRoom || mNext->mSegmentCount >= kMaxSegments ||
        (room != 0 && filling.mSegmentCount >= kMaxSegments)) {
        return false;
    }
    if (room != 0) {
        Append(filling, data, room);
    }
    mOnNext = true;
    Append(*mNext, data + size_t(room) * blockBytes, rest);
    return true;
}

} // namespace core
