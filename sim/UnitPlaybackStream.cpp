/*
 * Checks each host playback packet for size, CIP header, DBS and whole blocks, counts the first
 * fault it finds into the caller's UnitStreamFaults, and drops that packet. A packet that passes
 * has its DBC compared with the one the last data packet predicted; a mismatch is counted, but its
 * samples are still kept for each enabled output. Every dropped or empty packet clears the
 * prediction, so the next data packet starts a fresh check.
 */
#include "sim/UnitPlaybackStream.h"

#include "sim/WireQuadlet.h"

namespace sim {

void UnitPlaybackStream::Restart()
{
    mLastCycle.reset();
    mExpectedDbc.reset();
}

void UnitPlaybackStream::OnPacket(Cycles cycle, const uint8_t* data, size_t length, uint32_t outputMask,
                                  UnitStreamFaults& faults)
{
    // If the last cycle was 10 and this one is 13, 2 cycles were missed; a cycle at or before the
    // last one counts nothing.
    if (mLastCycle && cycle > *mLastCycle + 1) {
        faults.mMissedCycles += cycle - *mLastCycle - 1;
    }
    mLastCycle = cycle;
    ++mPackets;

    if (length > kPlaybackMaxPacketBytes) {
        ++faults.mOversize;
        mExpectedDbc.reset();
        return;
    }
    if (length < kStreamCipBytes) {
        ++faults.mBadHeader;
        mExpectedDbc.reset();
        return;
    }
    const uint32_t q0 = LoadWireQuadlet(data);
    const uint32_t q1 = LoadWireQuadlet(data + 4);
    const uint32_t dbs = (q0 >> 16) & 0xFF;
    const uint8_t dbc = uint8_t(q0);
    if (q1 != kStreamCipQuadlet1 || ((q0 >> 8) & 0xFF) != 0) {
        ++faults.mBadHeader;
        mExpectedDbc.reset();
        return;
    }
    if (dbs == 0) {
        if (length != kStreamCipBytes) {
            ++faults.mBadLength;
        }
        mExpectedDbc.reset();
        return;
    }
    if (dbs != StreamChannelCount(outputMask)) {
        ++faults.mWrongDbs;
        mExpectedDbc.reset();
        return;
    }
    if ((length - kStreamCipBytes) % (4 * dbs) != 0) {
        ++faults.mBadLength;
        mExpectedDbc.reset();
        return;
    }
    const uint32_t frames = uint32_t((length - kStreamCipBytes) / (4 * dbs));
    if (mExpectedDbc && *mExpectedDbc != dbc) {
        ++faults.mDbcJumps;
    }
    // The prediction wraps in 8 bits: DBC 250 carrying 8 frames makes the next expected DBC 2.
    mExpectedDbc = uint8_t(dbc + frames);
    Capture(data + kStreamCipBytes, frames, outputMask);
}

void UnitPlaybackStream::Capture(const uint8_t* blocks, uint32_t frames, uint32_t outputMask)
{
    const uint8_t* p = blocks;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t channel = 0; channel < kStreamChannels; ++channel) {
            if (!(outputMask >> channel & 1)) {
                continue;
            }
            std::vector<uint32_t>& samples = mSamples[channel];
            if (samples.size() < mCaptureLimit) {
                samples.push_back(LoadWireQuadlet(p));
            } else {
                ++mDropped;
            }
            // The pointer moves on even when a sample is dropped, so later channels stay aligned
            // with their blocks.
            p += 4;
        }
    }
    mFrames += frames;
}

UnitPlaybackStream::ChannelSamples UnitPlaybackStream::TakeSamples()
{
    ChannelSamples taken;
    // This leaves mSamples empty, so each channel's capture limit counts afresh after a take.
    taken.swap(mSamples);
    return taken;
}

} // namespace sim
