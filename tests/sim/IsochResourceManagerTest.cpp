/*
 * Checks the isochronous resource manager's bookkeeping: bandwidth units are granted until the
 * cycle's kCycleUnits run short and come back when freed by handle, and channels 0 to 63 are
 * granted as asked or lowest free first, each freed only once.
 */
#include "sim/IsochResourceManager.h"

#include <gtest/gtest.h>

using sim::IsochResourceManager;
using sim::IsochSpeed;

TEST(IsochResourceManager, BandwidthIsGrantedWhileItLastsAndComesBack)
{
    IsochResourceManager irm;
    const uint32_t receive = IsochResourceManager::UnitsFor(1220, IsochSpeed::S400);
    EXPECT_LT(IsochResourceManager::UnitsFor(1220, IsochSpeed::S400), IsochResourceManager::UnitsFor(1220, IsochSpeed::S200));
    std::vector<uint32_t> handles;
    while (auto handle = irm.AllocateBandwidth(receive)) {
        handles.push_back(*handle);
    }
    // Whole allocations fit kCycleUnits / receive times, and the remainder is less than one more.
    EXPECT_EQ(handles.size(), IsochResourceManager::kCycleUnits / receive);
    EXPECT_LT(irm.AvailableBandwidth(), receive);
    EXPECT_TRUE(irm.FreeBandwidth(handles.front()));
    EXPECT_FALSE(irm.FreeBandwidth(handles.front()));
    EXPECT_TRUE(irm.AllocateBandwidth(receive).has_value());
}

TEST(IsochResourceManager, ChannelsAreTheWantedOneOrTheLowestFree)
{
    IsochResourceManager irm;
    struct Row {
        std::optional<uint8_t> wanted;
        std::optional<uint8_t> granted;
    };
    // In order: lowest free 0, asked 5, 5 again already taken, lowest free now 1, 64 out of range,
    // 63 granted.
    const Row rows[] = {{std::nullopt, 0}, {5, 5}, {5, std::nullopt}, {std::nullopt, 1}, {64, std::nullopt}, {63, 63}};
    for (const Row& row : rows) {
        EXPECT_EQ(irm.AllocateChannel(row.wanted), row.granted);
    }
    EXPECT_TRUE(irm.FreeChannel(5));
    EXPECT_FALSE(irm.FreeChannel(5));
    EXPECT_FALSE(irm.FreeChannel(64));
    while (irm.AllocateChannel(std::nullopt)) {
    }
    EXPECT_EQ(irm.AvailableChannels(), 0u);
    EXPECT_FALSE(irm.AllocateChannel(std::nullopt).has_value());
}
