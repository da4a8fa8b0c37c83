#pragma once
// The unit's record stream (unit to host). The unit is the clock master: while
// it streams, each cycle carries the frames its sample clock produced in that
// cycle, counted by a fractional accumulator at the true rate, nominal rate
// times (1 + ppm). While it does not stream, each cycle carries the CIP header
// alone. The data block counter advances by the frames sent.

#include "sim/StreamPacketFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

// Ways the stream can be told to misbehave, each for the next data packets.
enum class RecordFault : uint8_t {
    SkipCycle,    // no packet at all in a cycle; its frames are lost, the DBC moves past them
    JumpDbc,      // the DBC skips ahead by 3
    WrongDbs,     // DBS one more than the blocks are wide
    RaggedLength, // one quadlet more than whole blocks
    Oversize,     // whole blocks, but more bytes than a host receive slot holds
    kCount,
};

struct RecordStreamSettings {
    uint32_t mRateHz;    // nominal
    uint32_t mInputMask; // enabled inputs, channels 0-17
};

class UnitRecordStream {
public:
    // Room for the largest packet the stream ever builds, an oversize one included.
    static constexpr size_t kMaxPacketBytes = 2048;

    UnitRecordStream();

    // Streaming starts with the settings of that moment and a fresh
    // accumulator; the DBC and the frame count carry on from before.
    void Start(const RecordStreamSettings& settings);
    void Stop();
    bool Streaming() const { return mStreaming; }
    const RecordStreamSettings& Settings() const { return mSettings; }

    // The clock's offset from nominal; a change while streaming is a step.
    void SetPpm(int32_t ppm) { mPpm = ppm; }
    int32_t Ppm() const { return mPpm; }
    // Header-only packets for this many cycles after each start.
    void SetStartDelay(uint32_t cycles) { mStartDelay = cycles; }
    void Inject(RecordFault fault, uint32_t packets = 1);

    // A word set here is carried as it is; every other word carries filler
    // that changes from frame to frame and means nothing.
    void SetStatusWord(uint32_t index, uint32_t value)
    {
        mStatus[index % kStatusWords] = value;
        mLive[index % kStatusWords] = true;
    }
    uint32_t StatusWord(uint32_t index) const { return mStatus[index % kStatusWords]; }
    bool StatusWordIsLive(uint32_t index) const { return mLive[index % kStatusWords]; }
    static uint32_t FillerWord(uint32_t index, uint64_t frame);
    static bool IsFillerWord(uint32_t index, uint32_t value);

    // Builds this cycle's packet into `out` (kMaxPacketBytes) and returns its
    // length; 0 means the cycle carries no packet. `inputMaskNow` sizes the
    // header of a packet sent while not streaming.
    size_t BuildCyclePacket(uint32_t sourceNode, uint32_t inputMaskNow, uint8_t* out);

    uint64_t FramesSent() const { return mFrameCount; }
    uint64_t DataPackets() const { return mDataPackets; }

    // Status index quadlet of a frame: the word's index in bits 0-5, bits
    // above it vary from frame to frame and mean nothing.
    static uint32_t StatusIndexQuadlet(uint64_t frame);

private:
    uint32_t FramesThisCycle();
    bool TakeFault(RecordFault fault);
    void WriteFrames(uint8_t* blocks, uint32_t frames);

    RecordStreamSettings mSettings{44100, 0};
    bool mStreaming = false;
    int32_t mPpm = 0;
    uint64_t mAccumulator = 0;
    uint32_t mStartDelay = 0;
    uint32_t mDelayLeft = 0;
    uint32_t mDbc = 0;
    uint64_t mFrameCount = 0;
    uint64_t mDataPackets = 0;
    std::array<uint32_t, size_t(RecordFault::kCount)> mFaultsPending{};
    std::array<uint32_t, kStatusWords> mStatus{};
    std::array<bool, kStatusWords> mLive{};
};

} // namespace sim
