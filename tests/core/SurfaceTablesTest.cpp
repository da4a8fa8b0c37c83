/*
 * Checks the fixed layout tables and the button action table. It compares entry counts, chosen
 * action rows field by field, and the byte and bit of chosen button codes. It also checks which
 * fields InitSurface resets, which it keeps, and the LED address map it loads for a layout.
 */
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/ButtonActionTable.h"
#include "busdriver/core/SurfaceLayouts.h"

#include <gtest/gtest.h>

using namespace coretest;
using core::SurfaceLayout;

TEST(SurfaceTables, EntryCounts)
{
    const core::SurfaceLayoutTables a = core::SurfaceLayoutOf(SurfaceLayout::A);
    const core::SurfaceLayoutTables b = core::SurfaceLayoutOf(SurfaceLayout::B);
    EXPECT_EQ(a.mButtonCount, 85u);
    EXPECT_EQ(b.mButtonCount, 89u);
    EXPECT_EQ(a.mLedCount, 101u);
    EXPECT_EQ(b.mLedCount, 114u);
    // The action table has 295 rows, so row 294 in the next test is the last.
    EXPECT_EQ(core::ButtonActionTable().size(), 295u);
}

TEST(SurfaceTables, ActionRowsByValue)
{
    using namespace core;
    const struct {
        size_t row;
        ButtonAction action;
    } rows[] = {
        {0, {0x09, 3, 0x01, kAnyShift, kActionControllerBF, 0x13, 0}},
        {4, {0x0D, 3, 0x01, kAnyShift, kActionControllerBF, 0x17, 0}},
        {44, {0x48, 1, 0x01, kAnyShift, kActionUnitEvent, 3, 1}},
        {101, {0x17, 1, 0x18, 1, kActionNote, 0x52, 0}},
        {109, {0x1F, 3, 0x1A, 0, kActionNote, 0x17, 0}},
        {117, {0x1F, 1, 0x18, 1, kActionWrappedNote, 0x52, 0}},
        {141, {0x27, 3, 0x1A, 4, kActionNote, 0x07, 0}},
        {144, {0x2F, 1, 0x18, kAnyShift, kActionVariantPage, 2, 0}},
        {178, {0x42, 1, 0x18, kAnyShift, kActionVariantBand, 0x42, 0}},
        {210, {0x1F, 3, 0x04, kAnyShift, kActionZonePort, 7, 2}},
        {245, {0x31, 3, 0x04, 1, kActionZonePort, 27, 5}},
        {264, {0x03, 3, 0x04, kAnyShift, kActionZonePort, 15, 2}},
        {274, {0x3F, 3, 0x04, kAnyShift, kActionModifier, 16, 0}},
        {294, {0x55, 3, 0x04, 1, kActionZonePort, 13, 6}},
    };
    // Each field is compared on its own, so a mismatch names the field. The initializers list
    // mCode, mEvents, mModes, mShift, mType, mP1 and mP2 in that order.
    const auto table = ButtonActionTable();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        const ButtonAction& got = table[r.row];
        EXPECT_EQ(got.mCode, r.action.mCode);
        EXPECT_EQ(got.mEvents, r.action.mEvents);
        EXPECT_EQ(got.mModes, r.action.mModes);
        EXPECT_EQ(got.mShift, r.action.mShift);
        EXPECT_EQ(got.mType, r.action.mType);
        EXPECT_EQ(got.mP1, r.action.mP1);
        EXPECT_EQ(got.mP2, r.action.mP2);
    }
}

TEST(SurfaceTables, ButtonsByPosition)
{
    const struct {
        SurfaceLayout layout;
        uint16_t code;
        uint32_t byte;
        uint32_t bit;
    } cases[] = {
        {SurfaceLayout::A, 0x20, 3, 0}, {SurfaceLayout::B, 0x20, 2, 0}, {SurfaceLayout::A, 0x43, 10, 5},
        {SurfaceLayout::B, 0x56, 7, 7}, {SurfaceLayout::B, 0x44, 14, 0}, {SurfaceLayout::A, 0x01, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<ButtonPlace> place = ButtonPlaceOf(c.layout, c.code);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->mByte, c.byte);
        EXPECT_EQ(place->mBit, c.bit);
    }
    // Layout B's position 0x77 is taken by the later code; 0x43 has no button there.
    EXPECT_FALSE(ButtonPlaceOf(SurfaceLayout::B, 0x43));
    CapturedSurface b(SurfaceLayout::B);
    // In layout B, every bit of byte 7 except bit 0 has a button. In layout A, byte 0 has none.
    EXPECT_EQ(b.surface().mButtonPresent[7], 0xFE); // 0x70 is free
    CapturedSurface a(SurfaceLayout::A);
    EXPECT_EQ(a.surface().mButtonPresent[0], 0x00);
}

TEST(SurfaceTables, InitSurfaceResetsTheRecordAndLoadsTheLayout)
{
    CapturedSurface s(SurfaceLayout::A);
    core::SurfaceEmulator& surface = s.surface();
    // Every field set here differs from its reset value, so each EXPECT afterwards shows a real
    // reset or a real carry-over.
    surface.mShift = 5;
    surface.mTouchPrev = 3;
    surface.mFaderPos[2] = 700;
    surface.mHuiWheelRemainder = 9;
    surface.mHuiState = 2;
    surface.mDisplay[3] = 'x';
    surface.mModeIndicator = 0;
    core::SetSurfaceMode(surface, core::kModeHui);
    surface.mPumps.mLedWanted[5] = 1;
    surface.mPumps.mTouched[1] = 1;
    surface.mPumps.mFaderResync[1] = 0;

    core::InitSurface(surface, core::SurfaceLayoutOf(SurfaceLayout::B));
    EXPECT_EQ(core::SurfaceMode(surface), core::kModeNative);
    EXPECT_EQ(surface.mShift, 0);
    EXPECT_EQ(surface.mTouchPrev, 0);
    EXPECT_EQ(surface.mFaderPos[2], 0);
    // 0xFF means all released, because button bits are low when pressed. The first scan after init
    // therefore sees no press.
    EXPECT_EQ(surface.mPrevButtons[9], 0xFF);
    EXPECT_EQ(surface.mDisplay[3], 0x20);
    // The display is cleared to spaces at least through cell 111.
    EXPECT_EQ(surface.mDisplay[111], 0x20);
    EXPECT_EQ(surface.mModeIndicator, 4);
    EXPECT_EQ(surface.mCallbacks.mSendToHost, nullptr);
    EXPECT_EQ(surface.mCallbacks.mDevice, nullptr);
    // The parsers and the wheel remainder carry on.
    EXPECT_EQ(surface.mHuiWheelRemainder, 9);
    EXPECT_EQ(surface.mHuiState, 2u);
    EXPECT_EQ(surface.mPumps.mLedWanted[5], 0);
    EXPECT_EQ(surface.mPumps.mTouched[1], 0);
    // The pumps drop wanted LEDs and touches, and mark each fader for resync.
    EXPECT_EQ(surface.mPumps.mFaderResync[1], 1);
    // Layout B's LEDs; numbers without an entry have no address.
    EXPECT_EQ(surface.mPumps.mLedAddress[1], 0x0A);
    EXPECT_EQ(surface.mPumps.mLedAddress[116], 0x06);
    // 0xFF in the address map means the LED has no address and is never written.
    EXPECT_EQ(surface.mPumps.mLedAddress[86], 0xFF);
    EXPECT_EQ(surface.mPumps.mLedAddress[0], 0xFF);
    // Layout A gives LED 8 no address. This is why the output test sees LED 8 keep its state
    // without a write.
    EXPECT_EQ(LedAddressOf(SurfaceLayout::A, 8), std::nullopt);
    EXPECT_EQ(LedAddressOf(SurfaceLayout::A, 9), 0x91);
}
