/*
 * Describes packets into the filling list and, once its buffer is reached, into the next list. At
 * most one packet is split between the two. mOnNext records the switch, so later packets go to the
 * next list.
 */
#include "busdriver/core/FrameListWriter.h"

namespace core {

void FrameListWriter::Append(FrameList& list, uint8_t* data, uint32_t frames)
{
    list.mSegmentData[list.mSegmentCount] = data;
    list.mSegmentFrames[list.mSegmentCount] = frames;
    ++list.mSegmentCount;
    list.mFrames += frames;
}

bool FrameListWriter::Describe(uint8_t* data, uint32_t blocks, uint32_t blockBytes)
{
    if (blocks == 0) {
        return true;
    }
    FrameList& filling = Filling();
    // Room is clamped to 0 when the list already holds the whole buffer.
    const uint32_t room = filling.mFrames < mBufferFrames ? mBufferFrames - filling.mFrames : 0;
    if (blocks <= room) {
        if (filling.mSegmentCount >= kMaxSegments) {
            return false;
        }
        Append(filling, data, blocks);
        // Filling exactly to the buffer moves later packets to the next list without a split.
        if (filling.mFrames == mBufferFrames) {
            mOnNext = true;
        }
        return true;
    }
    const uint32_t rest = blocks - room;
    const uint32_t nextRoom = mNext->mFrames < mBufferFrames ? mBufferFrames - mNext->mFrames : 0;
    // Every check comes before any append, so a refused packet leaves both lists untouched.
    // Example: buffer 64, 60 filled, 8 blocks gives 4 here and 4 on the next list, starting 4
    // blocks into the data.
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
