#pragma once
// The per-half tables the interleavers run over: for input, entry 0 the
// status index array, then the half of each attached input channel in
// ascending channel order, then the status value array; for output, per
// attached output channel its half, or the silence buffer when no client
// feeds it. The engine wrapper rebuilds a spare set and publishes it whole.

#include "busdriver/core/Interleavers.h"

#include <atomic>
#include <cstdint>

namespace windows {

struct ChannelTables {
    uint32_t* mInputTableA[core::kMaxInputWidth];
    uint32_t* mInputTableB[core::kMaxInputWidth];
    uint32_t* mOutputTableA[core::kMaxOutputWidth];
    uint32_t* mOutputTableB[core::kMaxOutputWidth];
};

// One zeroed buffer of kMaxBufferFrames words for every device; read, never
// written.
uint32_t* SilenceBuffer();

// Two sets: the published one, and the spare that a rebuild fills. A set is
// rebuilt only while no reader holds it, so a reader that took it (a late
// pack of deferred output) never sees it change under it.
class ChannelTableSets {
public:
    ChannelTableSets() = default;
    ChannelTableSets(const ChannelTableSets&) = delete;
    ChannelTableSets& operator=(const ChannelTableSets&) = delete;

    // The published set, held until Release.
    const ChannelTables& Acquire();
    void Release(const ChannelTables& tables);

    // The set to rebuild, or null while a reader holds it.
    ChannelTables* Spare();
    // Makes the spare the published set.
    void Publish(ChannelTables& tables);
    const ChannelTables& Published() const { return *mPublished.load(); }

private:
    uint32_t IndexOf(const ChannelTables& tables) const { return &tables == &mSets[0] ? 0 : 1; }

    ChannelTables mSets[2] = {};
    std::atomic<ChannelTables*> mPublished{&mSets[0]};
    std::atomic<uint32_t> mReaders[2] = {};
};

} // namespace windows
