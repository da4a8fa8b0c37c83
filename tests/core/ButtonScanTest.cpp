// The button scan against the plain scan it replaces: every bit of every
// byte looked at, presses of a byte before its releases, each edge walked
// over the whole action table.
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/ButtonEngine.h"
#include "busdriver/core/SurfaceScan.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace coretest;
using namespace core;

namespace {

void PlainScanButtons(SurfaceEmulator& surface, const uint8_t (&buttons)[kSurfaceButtonBytes])
{
    uint8_t falling[kSurfaceButtonBytes];
    uint8_t rising[kSurfaceButtonBytes];
    for (uint32_t b = 0; b < kSurfaceButtonBytes; ++b) {
        falling[b] = uint8_t(surface.mPrevButtons[b] & ~buttons[b] & surface.mButtonPresent[b]);
        rising[b] = uint8_t(~surface.mPrevButtons[b] & buttons[b] & surface.mButtonPresent[b]);
        surface.mPrevButtons[b] = buttons[b];
    }
    for (uint32_t b = 0; b < kSurfaceButtonBytes; ++b) {
        const uint8_t edges[2] = {falling[b], rising[b]};
        const uint8_t events[2] = {kButtonPress, kButtonRelease};
        for (uint32_t e = 0; e < 2; ++e) {
            for (uint32_t k = 0; k < 8; ++k) {
                const uint16_t code = surface.mButtonCode[b * 8 + k];
                if ((edges[e] >> k & 1) != 0 && code != 0) {
                    HandleButtonEvent(surface, ButtonActionTable(), code, events[e]);
                }
            }
        }
    }
}

// What a scan left: the host's MIDI, the unit events, the log, the modifiers,
// the state variables and the buttons remembered.
std::string Left(CapturedSurface& s)
{
    const SurfaceEmulator& e = s.surface();
    std::ostringstream left;
    left << s.TakeSent() << " | " << s.TakeLog() << " | shift " << int(e.mShift) << " |";
    for (const auto& [kind, value] : s.TakeUnitEvents()) {
        left << " event " << kind << "/" << value;
    }
    std::vector<uint32_t> values(std::begin(e.mStateVars), std::end(e.mStateVars));
    values.insert(values.end(), std::begin(e.mStateVars9to13), std::end(e.mStateVars9to13));
    values.insert(values.end(), std::begin(e.mStateVar14), std::end(e.mStateVar14));
    values.insert(values.end(), std::begin(e.mStateVar15), std::end(e.mStateVar15));
    values.insert(values.end(), std::begin(e.mPrevButtons), std::end(e.mPrevButtons));
    for (const uint32_t value : values) {
        left << " " << value;
    }
    return left.str();
}

struct LayoutAndMode {
    const char* name;
    SurfaceLayout layout;
    uint8_t mode;
};

const LayoutAndMode kLayoutsAndModes[] = {
    {"ANative", SurfaceLayout::A, kModeNative},     {"AMackie", SurfaceLayout::A, kModeMackie},
    {"AHui", SurfaceLayout::A, kModeHui},           {"AVariantA", SurfaceLayout::A, kModeHostVariantA},
    {"AVariantB", SurfaceLayout::A, kModeHostVariantB}, {"ANoMode", SurfaceLayout::A, 0},
    {"BNative", SurfaceLayout::B, kModeNative},     {"BMackie", SurfaceLayout::B, kModeMackie},
    {"BHui", SurfaceLayout::B, kModeHui},           {"BVariantA", SurfaceLayout::B, kModeHostVariantA},
    {"BVariantB", SurfaceLayout::B, kModeHostVariantB}, {"BNoMode", SurfaceLayout::B, 0},
};

class ButtonScan : public testing::TestWithParam<LayoutAndMode> {};

} // namespace

// Every button pressed and released together, then random states: several
// edges in one byte, presses and releases in one byte, modifiers changing
// between the edges of one scan.
TEST_P(ButtonScan, DoesWhatThePlainScanDoes)
{
    const LayoutAndMode c = GetParam();
    CapturedSurface scanned(c.layout, c.mode);
    CapturedSurface plain(c.layout, c.mode);
    std::mt19937 rng(41);
    for (uint32_t round = 0; round < 66; ++round) {
        uint8_t buttons[kSurfaceButtonBytes];
        for (uint8_t& byte : buttons) {
            byte = round < 2 ? uint8_t(round == 0 ? 0x00 : 0xFF) : uint8_t(rng());
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        ScanButtons(scanned.surface(), buttons);
        PlainScanButtons(plain.surface(), buttons);
        ASSERT_EQ(Left(scanned), Left(plain));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayoutAndMode, ButtonScan, testing::ValuesIn(kLayoutsAndModes),
                         [](const testing::TestParamInfo<LayoutAndMode>& info) { return std::string(info.param.name); });
