/*
 * Keeps two table sets. Readers count themselves on the published set. A rebuild may take the
 * other set only when its reader count is zero, and then it publishes that set.
 */
#include "busdriver/windows/ChannelTables.h"

namespace windows {

namespace {
uint32_t gSilence[core::kMaxBufferFrames] = {};
}

uint32_t* SilenceBuffer() { return gSilence; }

const ChannelTables& ChannelTableSets::Acquire()
{
    for (;;) {
        ChannelTables* tables = mPublished.load();
        // The set is counted first and checked again after. If Publish moved on in between, the
        // count is undone and the loop retries.
        std::atomic<uint32_t>& readers = mReaders[IndexOf(*tables)];
        readers.fetch_add(1);
        // Still published once counted: a rebuild cannot start on it now.
        if (mPublished.load() == tables) {
            return *tables;
        }
        readers.fetch_sub(1);
    }
}

void ChannelTableSets::Release(const ChannelTables& tables) { mReaders[IndexOf(tables)].fetch_sub(1); }

ChannelTables* ChannelTableSets::Spare()
{
    // The spare is whichever set is not the published one.
    ChannelTables* spare = mPublished.load() == &mSets[0] ? &mSets[1] : &mSets[0];
    return mReaders[IndexOf(*spare)].load() == 0 ? spare : nullptr;
}

void ChannelTableSets::Publish(ChannelTables& tables) { mPublished.store(&tables); }

} // namespace windows
