/*
 * Checks the packing of a cable number and up to three MIDI bytes into one 32-bit event, and the
 * reverse split. The first test runs a table of status and data bytes through ConstructMIDIEvent
 * twice: once with a TextLog, comparing the packed word and the logged text, and once with a null
 * sink, comparing only the word. The second test builds an event for each of the 16 code indexes
 * with MakeMIDIEvent and checks how many bytes SplitMIDIEvent hands back.
 */
#include "busdriver/core/MidiEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;

namespace {

// Collects every line ConstructMIDIEvent logs, appended in call order, so a case can compare the
// whole text, including two lines when both checks fail.
class TextLog : public LogSink {
public:
    void LogText(const char* text) override { mText += text; }
    std::string mText;
};

// Expected lines for a three-byte message starting F0 whose second byte has the high bit set or
// whose third byte is not F7; as the cases show, the event is still packed from the bytes as
// given.
constexpr char kBadByte2[] = "ConstructMIDIEvent: Bad 0xF/0x0 byte2\n";
constexpr char kBadByte3[] = "ConstructMIDIEvent: Bad 0xF/0x0 byte3\n";

} // namespace

TEST(ConstructMIDIEvent, ChoosesTheCodeIndexAndKeptBytesByTheFirstByte)
{
    // One call per case: the cable, the three bytes, the expected event, and the exact text the
    // sink must hold afterwards, with empty meaning nothing was logged.
    struct Case {
        uint8_t cable, b1, b2, b3;
        MIDIEvent expected;
        std::string log;
    };
    // Each expected word holds the cable in the top four bits, the code index in the next four,
    // then the kept bytes. For example, cable 4 with 90 3C 7F gives 0x4 and index 9, so
    // 0x49903C7F. Bytes the message type does not carry are zeroed, as C2 05 40 keeps only 05. F4
    // and F5 give a zero word, cable included.
    const Case cases[] = {
        // channel messages with two data bytes
        {.cable = 0, .b1 = 0x80, .b2 = 0x3C, .b3 = 0x40, .expected = 0x08803C40, .log = ""},
        {.cable = 4, .b1 = 0x90, .b2 = 0x3C, .b3 = 0x7F, .expected = 0x49903C7F, .log = ""},
        {.cable = 0, .b1 = 0xA5, .b2 = 0x01, .b3 = 0x02, .expected = 0x0AA50102, .log = ""},
        {.cable = 0, .b1 = 0xBF, .b2 = 0x07, .b3 = 0x64, .expected = 0x0BBF0764, .log = ""},
        {.cable = 0, .b1 = 0xE3, .b2 = 0x00, .b3 = 0x40, .expected = 0x0EE30040, .log = ""},
        // program change and channel pressure keep one data byte
        {.cable = 1, .b1 = 0xC2, .b2 = 0x05, .b3 = 0x40, .expected = 0x1CC20500, .log = ""},
        {.cable = 0, .b1 = 0xD0, .b2 = 0x10, .b3 = 0x7F, .expected = 0x0DD01000, .log = ""},
        // a complete three-byte system exclusive message, and its faults
        {.cable = 0, .b1 = 0xF0, .b2 = 0x12, .b3 = 0xF7, .expected = 0x07F012F7, .log = ""},
        {.cable = 0, .b1 = 0xF0, .b2 = 0x90, .b3 = 0xF7, .expected = 0x07F090F7, .log = kBadByte2},
        {.cable = 0, .b1 = 0xF0, .b2 = 0x12, .b3 = 0x00, .expected = 0x07F01200, .log = kBadByte3},
        {.cable = 0, .b1 = 0xF0, .b2 = 0x90, .b3 = 0x00, .expected = 0x07F09000, .log = std::string(kBadByte2) + kBadByte3},
        // system common
        {.cable = 0, .b1 = 0xF1, .b2 = 0x23, .b3 = 0x45, .expected = 0x02F12300, .log = ""},
        {.cable = 0, .b1 = 0xF3, .b2 = 0x05, .b3 = 0x45, .expected = 0x02F30500, .log = ""},
        {.cable = 0, .b1 = 0xF2, .b2 = 0x01, .b3 = 0x02, .expected = 0x03F20102, .log = ""},
        {.cable = 3, .b1 = 0xF4, .b2 = 0x01, .b3 = 0x02, .expected = 0x00000000, .log = ""},
        {.cable = 3, .b1 = 0xF5, .b2 = 0x00, .b3 = 0x00, .expected = 0x00000000, .log = ""},
        {.cable = 2, .b1 = 0xF6, .b2 = 0x01, .b3 = 0x02, .expected = 0x25F60000, .log = ""},
        {.cable = 0, .b1 = 0xF7, .b2 = 0x01, .b3 = 0x02, .expected = 0x05F70000, .log = ""},
        // real time
        {.cable = 0, .b1 = 0xF8, .b2 = 0x01, .b3 = 0x02, .expected = 0x0FF80000, .log = ""},
        {.cable = 0, .b1 = 0xFE, .b2 = 0x01, .b3 = 0x02, .expected = 0x0FFE0000, .log = ""},
        {.cable = 15, .b1 = 0xFF, .b2 = 0x01, .b3 = 0x02, .expected = 0xFFFF0000, .log = ""},
        // system exclusive data: ends with two bytes, ends with three, goes on
        {.cable = 0, .b1 = 0x12, .b2 = 0xF7, .b3 = 0x33, .expected = 0x0612F700, .log = ""},
        {.cable = 0, .b1 = 0x7F, .b2 = 0x80, .b3 = 0x80, .expected = 0x067F8000, .log = ""},
        {.cable = 0, .b1 = 0x12, .b2 = 0x34, .b3 = 0xF7, .expected = 0x071234F7, .log = ""},
        {.cable = 0, .b1 = 0x00, .b2 = 0x7F, .b3 = 0x80, .expected = 0x07007F80, .log = ""},
        {.cable = 0, .b1 = 0x12, .b2 = 0x34, .b3 = 0x56, .expected = 0x04123456, .log = ""},
        {.cable = 0, .b1 = 0x00, .b2 = 0x00, .b3 = 0x00, .expected = 0x04000000, .log = ""},
    };
    for (const Case& c : cases) {
        TextLog log;
        // The streamed bytes in hex identify which case failed.
        EXPECT_EQ(ConstructMIDIEvent(c.cable, c.b1, c.b2, c.b3, &log), c.expected)
            << std::hex << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
        EXPECT_EQ(log.mText, c.log) << std::hex << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
        // With a null sink the event must be the same, so building an event does not depend on
        // having somewhere to log.
        EXPECT_EQ(ConstructMIDIEvent(c.cable, c.b1, c.b2, c.b3, nullptr), c.expected);
    }
}

TEST(MIDIEvent, SplitsIntoAsManyBytesAsItsCodeIndexCarries)
{
    // Every event carries the same three bytes, so the split must return a prefix of this list
    // whose length depends only on the code index.
    const std::vector<uint8_t> all = {0x91, 0x22, 0x33};
    // Bytes kept per code index 0 to 15. For example, index 5 keeps one byte, matching the lone F7
    // case above, and index 15 keeps one, matching real-time messages.
    const size_t counts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (uint8_t cin = 0; cin < 16; ++cin) {
        // Cable 5 must survive the round trip whatever the index.
        const MidiBytes split = SplitMIDIEvent(MakeMIDIEvent(5, cin, 0x91, 0x22, 0x33));
        EXPECT_EQ(split.cable, 5);
        // ASSERT rather than EXPECT, so a wrong count stops the loop before the comparison reads
        // count bytes.
        ASSERT_EQ(split.count, counts[cin]) << int(cin);
        EXPECT_EQ(std::vector<uint8_t>(split.bytes, split.bytes + split.count),
                  std::vector<uint8_t>(all.begin(), all.begin() + long(counts[cin])))
            << int(cin);
    }
}
