// The surface output ring holds the worst scan and the longest reply: the
// bound, worked out here from the action table and both layouts.
#include "busdriver/core/ButtonActionTable.h"
#include "busdriver/core/ButtonEngine.h"
#include "busdriver/core/SurfaceLayouts.h"
#include "busdriver/core/SurfaceOutputRing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Queue entries one action row gives at most (a mode-indicator walk: five
// steps of two messages).
uint32_t EntriesOf(const core::ButtonAction& row)
{
    switch (row.mType) {
    case core::kActionLogButton:
    case core::kActionNote:
    case core::kActionSystemNote:
    case core::kActionControllerBF:
    case core::kActionControllerBE:
    case core::kActionUnitEvent: return 1;
    case core::kActionZonePort: return 2;
    case core::kActionWrappedNote: return 3;
    case core::kActionModifier: return 1; // Shift in the host variants
    case core::kActionVariantPage: return 2;
    case core::kActionVariantBand: return 5; // a band switch: three keys, the ring, two keys back
    case core::kActionModeStep:
    case core::kActionModeStepTo: return 10;
    default: return 0;
    }
}

// Every button of the layout with its worst edge in `mode`, whatever shift.
uint32_t WorstButtonScan(core::SurfaceLayout layout, uint8_t mode)
{
    const core::SurfaceLayoutTables tables = core::SurfaceLayoutOf(layout);
    uint32_t total = 0;
    for (uint32_t b = 0; b < tables.mButtonCount; ++b) {
        uint32_t worst = 0;
        for (const uint8_t event : {uint8_t(core::kButtonPress), uint8_t(core::kButtonRelease)}) {
            uint32_t entries = 0;
            for (const core::ButtonAction& row : core::ButtonActionTable()) {
                if (row.mCode == tables.mButtons[b].mCode && (row.mEvents & event) && (row.mModes & mode)) {
                    entries += EntriesOf(row);
                }
            }
            worst = std::max(worst, entries);
        }
        total += worst;
    }
    return total;
}

} // namespace

TEST(SurfaceOutputBudget, TheRingHoldsTheWorstScanAndTheLongestReply)
{
    // Per fader a touch and a position (two messages each at most), per
    // encoder one turn; in the host variants each of encoders 0-10 may
    // first press two assignment keys and then send four times.
    constexpr uint32_t kFaderEntries = core::kSurfaceFaders * (2 + 2);
    const auto encoderEntries = [](uint8_t mode) {
        return mode & core::kModeHostVariants ? 11 * (2 + 4) + 1 : core::kSurfaceEncoders;
    };
    uint32_t worst = 0;
    for (const core::SurfaceLayout layout : {core::SurfaceLayout::A, core::SurfaceLayout::B}) {
        for (const uint8_t mode : {core::kModeNative, core::kModeMackie, core::kModeHui, core::kModeHostVariantA,
                                   core::kModeHostVariantB}) {
            worst = std::max(worst, WorstButtonScan(layout, mode) + kFaderEntries + encoderEntries(mode));
        }
    }
    EXPECT_LE(worst, core::kSurfaceScanEntryBudget);
    EXPECT_GE(core::kSurfaceReplyEntryBudget, 18u) << "a fader report: nine controller pairs";
}
