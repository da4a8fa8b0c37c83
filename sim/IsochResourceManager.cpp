/*
 * Keeps the bandwidth and channel pools under one lock. Bandwidth is handed out in amounts tracked
 * by handle, and channels as bits of mChannelsFree.
 */
#include "sim/IsochResourceManager.h"

namespace sim {

namespace {

// An isochronous packet costs its header, its CRCs and a gap besides the payload.
constexpr uint32_t kOverheadQuadlets = 12;

uint32_t UnitsPerQuadlet(IsochSpeed speed)
{
    switch (speed) {
    case IsochSpeed::S100: return 16;
    case IsochSpeed::S200: return 8;
    case IsochSpeed::S400: return 4;
    }
    // Reached only for a value outside the enum, which is charged as S100.
    return 16;
}

} // namespace

uint32_t IsochResourceManager::UnitsFor(uint32_t bytesPerPacket, IsochSpeed speed)
{
    // The payload is rounded up to quadlets, 12 overhead quadlets are added, and the sum is scaled
    // by speed: 488 bytes at S400 is (122 + 12) * 4 = 536 units.
    return ((bytesPerPacket + 3) / 4 + kOverheadQuadlets) * UnitsPerQuadlet(speed);
}

std::optional<uint32_t> IsochResourceManager::AllocateBandwidth(uint32_t units)
{
    std::lock_guard guard(mLock);
    // All or nothing: a request for more than is left takes none.
    if (units > mAvailable) {
        return std::nullopt;
    }
    mAvailable -= units;
    const uint32_t handle = mNextHandle++;
    mBandwidth.emplace(handle, units);
    return handle;
}

bool IsochResourceManager::FreeBandwidth(uint32_t handle)
{
    std::lock_guard guard(mLock);
    auto found = mBandwidth.find(handle);
    if (found == mBandwidth.end()) {
        return false;
    }
    mAvailable += found->second;
    mBandwidth.erase(found);
    return true;
}

uint32_t IsochResourceManager::AvailableBandwidth() const
{
    std::lock_guard guard(mLock);
    return mAvailable;
}

std::optional<uint8_t> IsochResourceManager::AllocateChannel(std::optional<uint8_t> wanted)
{
    std::lock_guard guard(mLock);
    uint8_t channel = 0;
    if (wanted) {
        channel = *wanted;
        // The range check comes first, so the shift never reaches 64 or more.
        if (channel >= kChannelCount || !(mChannelsFree >> channel & 1)) {
            return std::nullopt;
        }
    } else {
        // __builtin_ctzll is undefined for 0, so the case where every channel is taken is caught
        // here; otherwise the lowest set bit is the lowest free channel.
        if (mChannelsFree == 0) {
            return std::nullopt;
        }
        channel = uint8_t(__builtin_ctzll(mChannelsFree));
    }
    mChannelsFree &= ~(uint64_t(1) << channel);
    return channel;
}

bool IsochResourceManager::FreeChannel(uint8_t channel)
{
    std::lock_guard guard(mLock);
    if (channel >= kChannelCount || (mChannelsFree >> channel & 1)) {
        return false;
    }
    mChannelsFree |= uint64_t(1) << channel;
    return true;
}

uint64_t IsochResourceManager::AvailableChannels() const
{
    std::lock_guard guard(mLock);
    return mChannelsFree;
}

} // namespace sim
