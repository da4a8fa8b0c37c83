/*
 * Checks the settings block's tag and default values, the rule that replaces a block whose tag or
 * version is wrong, and the buffer size given for each latency index.
 */
#include "protocol/BufferSize.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace protocol;

TEST(SettingsBlock, TagIsStoredFirstCharacterLast)
{
    const uint32_t tag = kTag;
    uint8_t bytes[4];
    // Copies the tag's bytes in memory order, so the check depends on how the tag is laid out in
    // memory.
    std::memcpy(bytes, &tag, 4);
    EXPECT_EQ(bytes[0], '7');
    EXPECT_EQ(bytes[1], '5');
    EXPECT_EQ(bytes[2], 'K');
    EXPECT_EQ(bytes[3], 'Q');
}

TEST(SettingsBlock, DefaultsAreTheNewDevicesValues)
{
    const SettingsBlock d = DefaultSettings();
    // The first 19 words of the defaults, offset 0 through 72, starting with the tag and version
    // 9.
    const uint32_t expected[19] = {kTag, 9, 1, 44100, 1, 4, 1, 1, 0, 0, 1, 25, 1, 1, 1, 1, 1, 0, 0};
    uint32_t words[19];
    std::memcpy(words, &d, sizeof words);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(words[i], expected[i]) << "offset " << i * 4;
    }
    const SettingsBlock zero{};
    EXPECT_EQ(std::memcmp(d.mBrioRecords, zero.mBrioRecords, sizeof d.mBrioRecords), 0);
    EXPECT_EQ(d.mConverterDelay, 0u);
}

TEST(SettingsBlock, ValidityRuleLooksAtTagAndVersionOnly)
{
    struct Case {
        uint32_t tag, version;
        bool kept;
    } cases[] = {
        {kTag, 9, true},
        {kTag, 8, false},
        {kTag, 10, false},
        {0x37354B51, 9, false}, // the tag with its bytes the other way round
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SettingsBlock block{};
        // 0xA5 fills every field with a value no range check would pass, so a kept block shows the
        // fields were not checked.
        std::memset(&block, 0xA5, sizeof block);
        block.mTag = c.tag;
        block.mVersion = c.version;
        const SettingsBlock before = block;
        ApplyValidityRule(block);
        if (c.kept) {
            EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0) << "fields are not range-checked";
        } else {
            // A refused block is replaced by the defaults in full, not only in its tag and
            // version.
            const SettingsBlock defaults = DefaultSettings();
            EXPECT_EQ(std::memcmp(&block, &defaults, sizeof block), 0) << std::hex << c.tag << " v" << c.version;
        }
    }
}

TEST(BufferSize, EveryIndexAnswersFromTheTableOrTheDefault)
{
    const struct {
        uint32_t latency, frames;
    } cases[] = {
        {0, 256}, {1, 32}, {2, 64}, {3, 128}, {4, 256}, {5, 512}, {6, 1024}, {7, 2048},
        {8, 256}, {1000, 256}, {0xFFFFFFFF, 256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BufferFramesForLatency(c.latency), c.frames) << c.latency;
    }
}
