#include "busdriver/core/MidiEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;

namespace {

class TextLog : public LogSink {
public:
    void LogText(const char* text) override { mText += text; }
    std::string mText;
};

constexpr char kBadByte2[] = "ConstructMIDIEvent: Bad 0xF/0x0 byte2\n";
constexpr char kBadByte3[] = "ConstructMIDIEvent: Bad 0xF/0x0 byte3\n";

} // namespace

TEST(ConstructMIDIEvent, ChoosesTheCodeIndexAndKeptBytesByTheFirstByte)
{
    struct Case {
        uint8_t cable, b1, b2, b3;
        MIDIEvent expected;
        std::string log;
    };
    const Case cases[] = {
        // channel messages with two data bytes
        {0, 0x80, 0x3C, 0x40, 0x08803C40, ""},
        {4, 0x90, 0x3C, 0x7F, 0x49903C7F, ""},
        {0, 0xA5, 0x01, 0x02, 0x0AA50102, ""},
        {0, 0xBF, 0x07, 0x64, 0x0BBF0764, ""},
        {0, 0xE3, 0x00, 0x40, 0x0EE30040, ""},
        // program change and channel pressure keep one data byte
        {1, 0xC2, 0x05, 0x40, 0x1CC20500, ""},
        {0, 0xD0, 0x10, 0x7F, 0x0DD01000, ""},
        // a complete three-byte system exclusive message, and its faults
        {0, 0xF0, 0x12, 0xF7, 0x07F012F7, ""},
        {0, 0xF0, 0x90, 0xF7, 0x07F090F7, kBadByte2},
        {0, 0xF0, 0x12, 0x00, 0x07F01200, kBadByte3},
        {0, 0xF0, 0x90, 0x00, 0x07F09000, std::string(kBadByte2) + kBadByte3},
        // system common
        {0, 0xF1, 0x23, 0x45, 0x02F12300, ""},
        {0, 0xF3, 0x05, 0x45, 0x02F30500, ""},
        {0, 0xF2, 0x01, 0x02, 0x03F20102, ""},
        {3, 0xF4, 0x01, 0x02, 0x00000000, ""},
        {3, 0xF5, 0x00, 0x00, 0x00000000, ""},
        {2, 0xF6, 0x01, 0x02, 0x25F60000, ""},
        {0, 0xF7, 0x01, 0x02, 0x05F70000, ""},
        // real time
        {0, 0xF8, 0x01, 0x02, 0x0FF80000, ""},
        {0, 0xFE, 0x01, 0x02, 0x0FFE0000, ""},
        {15, 0xFF, 0x01, 0x02, 0xFFFF0000, ""},
        // system exclusive data: ends with two bytes, ends with three, goes on
        {0, 0x12, 0xF7, 0x33, 0x0612F700, ""},
        {0, 0x7F, 0x80, 0x80, 0x067F8000, ""},
        {0, 0x12, 0x34, 0xF7, 0x071234F7, ""},
        {0, 0x00, 0x7F, 0x80, 0x07007F80, ""},
        {0, 0x12, 0x34, 0x56, 0x04123456, ""},
        {0, 0x00, 0x00, 0x00, 0x04000000, ""},
    };
    for (const Case& c : cases) {
        TextLog log;
        EXPECT_EQ(ConstructMIDIEvent(c.cable, c.b1, c.b2, c.b3, &log), c.expected)
            << std::hex << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
        EXPECT_EQ(log.mText, c.log) << std::hex << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
        EXPECT_EQ(ConstructMIDIEvent(c.cable, c.b1, c.b2, c.b3, nullptr), c.expected);
    }
}

TEST(MIDIEvent, SplitsIntoAsManyBytesAsItsCodeIndexCarries)
{
    const std::vector<uint8_t> all = {0x91, 0x22, 0x33};
    const size_t counts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (uint8_t cin = 0; cin < 16; ++cin) {
        const MidiBytes split = SplitMIDIEvent(MakeMIDIEvent(5, cin, 0x91, 0x22, 0x33));
        EXPECT_EQ(split.cable, 5);
        ASSERT_EQ(split.count, counts[cin]) << int(cin);
        EXPECT_EQ(std::vector<uint8_t>(split.bytes, split.bytes + split.count),
                  std::vector<uint8_t>(all.begin(), all.begin() + long(counts[cin])))
            << int(cin);
    }
}
