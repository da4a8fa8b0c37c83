/*
 * Exercises the text log ring: its fixed output formats, reads bounded by the request and by
 * unread bytes, wrap-around at the buffer's end, a writer overrunning the reader, and several
 * writers against one reader. Writers append formatted text, and Read copies out and consumes the
 * oldest unread bytes. When writers get more than kCapacity ahead, the oldest text is lost and the
 * newest is kept.
 */
#include "busdriver/core/LogRing.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using core::LogRing;

namespace {

// The string is sized to the request and then cut to the count Read returns, so it holds exactly
// the bytes consumed.
std::string Drain(LogRing& ring, uint32_t length = LogRing::kSize)
{
    std::string out(length, '\0');
    out.resize(ring.Read(reinterpret_cast<uint8_t*>(out.data()), length));
    return out;
}

// The letters cycle through 26 values, so a shifted or dropped byte changes the expected text.
std::string Pattern(size_t length, char first = 'a')
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        text[i] = char(first + i % 26);
    }
    return text;
}

} // namespace

TEST(LogRing, WritersProduceTheirExactFormats)
{
    struct Case {
        const char* name;
        std::function<void(LogRing&)> write;
        std::string expected;
    };
    // Hex is "0x" plus eight upper-case digits. A decimal is a sign character (space or minus)
    // plus seven zero-padded digits. Past ±9999999 the digits become seven asterisks and a
    // newline, so a labelled overflow ends in two newlines. Text stops at its first NUL or at its
    // length, whichever comes first.
    const Case cases[] = {
        {"text", [](LogRing& r) { r.LogText("Plugged\n"); }, "Plugged\n"},
        {"empty text", [](LogRing& r) { r.LogText(""); }, ""},
        {"null text", [](LogRing& r) { r.LogText(nullptr); }, ""},
        {"bounded by NUL", [](LogRing& r) { r.LogText("abc\0def", 7); }, "abc"},
        {"bounded by length", [](LogRing& r) { r.LogText("abcdef", 3); }, "abc"},
        {"hex zero", [](LogRing& r) { r.LogValue(0); }, "0x00000000"},
        {"hex upper case", [](LogRing& r) { r.LogValue(0x1234abcd); }, "0x1234ABCD"},
        {"hex all ones", [](LogRing& r) { r.LogValue(0xFFFFFFFF); }, "0xFFFFFFFF"},
        {"label hex", [](LogRing& r) { r.LogLabelValue("   New RECORD_ISOCHANNEL   ", 0x2A); },
         "   New RECORD_ISOCHANNEL   0x0000002A\n"},
        {"decimal zero", [](LogRing& r) { r.LogDecimal(0); }, " 0000000"},
        {"decimal positive", [](LogRing& r) { r.LogDecimal(48000); }, " 0048000"},
        {"decimal negative", [](LogRing& r) { r.LogDecimal(-42); }, "-0000042"},
        {"decimal widest", [](LogRing& r) { r.LogDecimal(9999999); }, " 9999999"},
        {"decimal widest negative", [](LogRing& r) { r.LogDecimal(-9999999); }, "-9999999"},
        {"decimal too wide", [](LogRing& r) { r.LogDecimal(10000000); }, " *******\n"},
        {"decimal too wide negative", [](LogRing& r) { r.LogDecimal(-10000000); }, "-*******\n"},
        {"decimal most positive", [](LogRing& r) { r.LogDecimal(INT32_MAX); }, " *******\n"},
        {"decimal most negative", [](LogRing& r) { r.LogDecimal(INT32_MIN); }, "-*******\n"},
        {"label decimal", [](LogRing& r) { r.LogLabelDecimal("   Rate ", -7); }, "   Rate -0000007\n"},
        {"label decimal too wide", [](LogRing& r) { r.LogLabelDecimal("   Rate ", INT32_MIN); },
         "   Rate -*******\n\n"},
    };
    for (const Case& c : cases) {
        LogRing ring;
        c.write(ring);
        EXPECT_EQ(Drain(ring), c.expected) << c.name;
    }
}

TEST(LogRing, ReadsAreBoundedByTheRequestAndByWhatIsUnread)
{
    struct Case {
        size_t written;
        uint32_t requested;
        uint32_t expected;
    };
    // Each row writes a pattern, reads the requested bytes, then drains the rest. {10, 4} gives
    // "abcd" and then the other six bytes, and 4096 requested over 4095 written returns 4095.
    const Case cases[] = {
        {0, 100, 0}, {10, 0, 0}, {10, 4, 4}, {10, 10, 10}, {10, 4096, 10}, {4095, 4096, 4095}, {4095, 100, 100},
    };
    for (const Case& c : cases) {
        LogRing ring;
        const std::string text = Pattern(c.written);
        ring.LogText(text.c_str());
        const std::string first = Drain(ring, c.requested);
        EXPECT_EQ(first, text.substr(0, c.expected)) << c.written << " " << c.requested;
        EXPECT_EQ(Drain(ring), text.substr(c.expected)) << c.written << " " << c.requested;
    }
    LogRing ring;
    ring.LogText("x");
    // A null buffer reads nothing and leaves the byte unread.
    EXPECT_EQ(ring.Read(nullptr, 10), 0u);
    EXPECT_EQ(ring.Unread(), 1u);
}

TEST(LogRing, TextWrapsAroundTheEnd)
{
    LogRing ring;
    // Writing and draining 4000 bytes moves both positions 4000 in, so the next 300 bytes must
    // continue from the buffer's start and still read back in order.
    ring.LogText(Pattern(4000).c_str());
    ASSERT_EQ(Drain(ring).size(), 4000u);
    const std::string across = Pattern(300, 'A');
    ring.LogText(across.c_str());
    EXPECT_EQ(ring.Unread(), 300u);
    EXPECT_EQ(Drain(ring), across);
    EXPECT_EQ(ring.Unread(), 0u);
}

TEST(LogRing, AWriterThatLapsTheReaderLeavesTheNewestText)
{
    struct Case {
        size_t unreadBefore; // already in the ring, read position at 100
        size_t written;
    };
    // With the read position at 100, 4000 + 95 unread bytes is kCapacity, 4095. One byte more
    // drops the oldest byte of before, and a 10000-byte text keeps only its last 4095 bytes.
    const Case cases[] = {
        {4000, 95},   // exactly full
        {4000, 96},   // one byte over
        {4000, 200},  // write position passes the read position
        {0, 4096},    // one text the size of the ring
        {10, 10000},  // one text larger than the ring
    };
    for (const Case& c : cases) {
        LogRing ring;
        ring.LogText(Pattern(100).c_str());
        Drain(ring);
        const std::string before = Pattern(c.unreadBefore, 'a');
        const std::string after = Pattern(c.written, 'A');
        ring.LogText(before.c_str());
        ring.LogText(after.c_str());
        const std::string all = before + after;
        const size_t kept = std::min(all.size(), size_t(LogRing::kCapacity));
        EXPECT_EQ(ring.Unread(), kept) << c.unreadBefore << "+" << c.written;
        EXPECT_EQ(Drain(ring), all.substr(all.size() - kept)) << c.unreadBefore << "+" << c.written;
    }
}

// Four writers append numbered lines while a reader drains. Every read ends on
// a line boundary; a line is whole unless a lap cut the front of a read; each
// writer's numbers only grow; with no lap, every line arrives. All lines are
// 12 bytes and a lapped ring keeps 4095, so a lap always shows as a cut line.
TEST(LogRing, ConcurrentWritersNeverTearALine)
{
    constexpr int kWriters = 4;
    constexpr int kLines = 3000;
    LogRing ring;
    std::atomic<int> running{kWriters};
    std::vector<std::string> reads;
    std::thread reader([&] {
        for (;;) {
            // running is read before the drain, so once it reads zero, that drain comes after
            // every writer has finished and takes whatever remains.
            const bool last = running.load() == 0;
            std::string chunk = Drain(ring);
            if (!chunk.empty()) {
                reads.push_back(std::move(chunk));
            }
            if (last) {
                return;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const char label[] = {'W', char('0' + w), ':', 0};
            for (int i = 0; i < kLines; ++i) {
                ring.LogLabelDecimal(label, i);
            }
            --running;
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    reader.join();

    const std::regex whole("W([0-3]): ([0-9]{7})");
    std::array<int, kWriters> last;
    last.fill(-1);
    int wholeLines = 0;
    bool lapped = false;
    for (const std::string& chunk : reads) {
        // Every chunk ends on a newline, so no read stops inside a line.
        ASSERT_EQ(chunk.back(), '\n');
        size_t begin = 0;
        bool first = true;
        while (begin < chunk.size()) {
            const size_t end = chunk.find('\n', begin);
            const std::string line = chunk.substr(begin, end - begin);
            std::smatch m;
            if (std::regex_match(line, m, whole)) {
                const int w = std::stoi(m[1]);
                const int n = std::stoi(m[2]);
                EXPECT_GT(n, last[w]) << line;
                last[w] = n;
                ++wholeLines;
            } else {
                // A lap drops the oldest bytes, which sit at the front of the next read, so only a
                // chunk's first line may fail to match.
                EXPECT_TRUE(first) << "torn line: " << line;
                lapped = true;
            }
            first = false;
            begin = end + 1;
        }
    }
    // A lap loses lines, so the full 12000 are expected only when no cut line was seen.
    if (!lapped) {
        EXPECT_EQ(wholeLines, kWriters * kLines);
    }
}
