/*
 * Checks how a written control word changes the current one, how a read-back word decodes into
 * fields, which write word each field value produces, and which indicators the three routing
 * settings turn on. In the write cases bits 8-15 set bits 0-7, bits 16-23 clear them, bit 25 sets
 * bit 24 and bit 26 clears it, and a read shows only bits 0-7 and 24.
 */
#include "protocol/ControlWord.h"
#include "protocol/Indicators.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(ControlWord, SetAndClearActOnTheNamedBits)
{
    const struct {
        uint32_t current, written, after;
    } cases[] = {
        {0x00, 0x2000, 0x20},                   // start streaming
        {0xFF, 0x200000, 0xDF},                 // stop streaming
        {0x00, 0xFF00, 0xFF},
        {0x010000FF, 0xFF0000, 0x01000000},     // bit 24 is untouched by the byte fields
        {0x00, 0x2001000, 0x01000010},
        {0x01000010, 0x4001000, 0x10},
        {0x13345678, 0, 0x01000078},            // a read shows bits 0-7 and 24 only
        {0x00, 0x10100, 0x00},                   // set and clear of one bit: the clear wins
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyControlWord(c.current, c.written), c.after) << std::hex << c.current << " <- " << c.written;
    }
}

TEST(ControlWord, ReadBackRules)
{
    const struct {
        uint32_t value;
        // Each row pairs a read-back word with the five fields it must decode to.
        ControlFields fields;
    } cases[] = {
        {0x00, {1, 1, 1, 1, 1}},
        {0x88, {1, 1, 3, 1, 1}},
        {0x8C, {1, 1, 4, 1, 1}},
        {0x04, {1, 1, 4, 1, 1}},
        {0x52, {3, 2, 1, 2, 1}},
        {0x01000010, {2, 1, 1, 1, 1}},
        {0x08, {1, 1, 2, 1, 1}},
        {0x01, {1, 1, 1, 1, 2}},
        {0x010000FF, {2, 2, 4, 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeControlFields(c.value), c.fields) << std::hex << c.value;
    }
}

TEST(ControlWord, WriteWordsOfEveryField)
{
    const struct {
        uint32_t (*word)(uint32_t);
        // The expected word for each field value 0 through 5; a 0 means nothing is written for
        // that value.
        uint32_t values[6]; // for 0..5
    } cases[] = {
        {Parameter16Word, {0, 0x100000, 0x2001000, 0x4001000, 0, 0}},
        {MasterFaderModeWord, {0x400000, 0x400000, 0x4000, 0x400000, 0x400000, 0x400000}},
        {Parameter48Word, {0, 0xC0000, 0x840800, 0x48800, 0x80400, 0}},
        {CoaxSourceWord, {0, 0x20000, 0x200, 0, 0, 0}},
        {Parameter56Word, {0, 0x10000, 0x100, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (uint32_t v = 0; v < 6; ++v) {
            EXPECT_EQ(c.word(v), c.values[v]) << v;
        }
    }
}

TEST(Indicators, RuleOfTheThreeRoutingFields)
{
    const struct {
        uint32_t p48, coax, p56;
        // 0xEE is written first, so a 0xEE expected here means the rule did not touch that
        // indicator.
        uint8_t i52, i53, i54, i55; // 0xEE: left unchanged
    } cases[] = {
        {1, 1, 1, 6, 6, 5, 5},
        {2, 2, 2, 2, 5, 4, 1},
        {3, 1, 2, 3, 5, 5, 1},
        {4, 1, 1, 5, 6, 5, 5},
        {4, 2, 1, 4, 6, 4, 5},
        {4, 3, 3, 0xEE, 0xEE, 0xEE, 0xEE},
        {0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE},
        {5, 2, 1, 0xEE, 6, 4, 5},
    };
    for (const auto& c : cases) {
        StatusBlock status{};
        status.mIndicator52 = status.mIndicator53 = status.mIndicator54 = status.mIndicator55 = 0xEE;
        // Starts from the defaults so that only the three routing fields differ between rows.
        SettingsBlock settings = DefaultSettings();
        settings.mParameter48 = c.p48;
        settings.mCoaxSource = c.coax;
        settings.mParameter56 = c.p56;
        ApplyIndicatorRule(status, settings);
        EXPECT_EQ(status.mIndicator52, c.i52) << c.p48 << "/" << c.coax << "/" << c.p56;
        EXPECT_EQ(status.mIndicator53, c.i53) << c.p48 << "/" << c.coax << "/" << c.p56;
        EXPECT_EQ(status.mIndicator54, c.i54) << c.p48 << "/" << c.coax << "/" << c.p56;
        EXPECT_EQ(status.mIndicator55, c.i55) << c.p48 << "/" << c.coax << "/" << c.p56;
    }
}
