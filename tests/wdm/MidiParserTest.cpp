// A render stream's parser: bytes in, cable events out, the same events
// whatever way the bytes are split across writes; and with a bus queue that
// refuses runs of events, or two events apart, the events that reach the bus
// are those of a bus that never refuses, in order, none lost, none twice.
#include "tests/wdm/MidiMiniportFixture.h"

#include "wdm/MidiStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace {

using wdmtest::MidiEvent;
using Bytes = std::vector<uint8_t>;

// One row: bytes written on a cable and the four-byte events expected on the bus.
struct ParseCase {
    const char* name;
    uint16_t cable;
    Bytes in;
    std::vector<MidiEvent> out;
};

// Writes bytes [0, split) and then the rest, expecting each write to be taken whole; split 0 skips
// the first write. Returns every event the bus logged.
std::vector<MidiEvent> WriteAll(wdmtest::MidiMiniportFixture& f, portcls::IMiniportMidiStream* stream, const Bytes& bytes,
                                size_t split)
{
    uint32_t written = 0;
    if (split > 0) {
        EXPECT_EQ(stream->Write(bytes.data(), uint32_t(split), &written), kernel::STATUS_SUCCESS);
        EXPECT_EQ(written, split);
    }
    EXPECT_EQ(stream->Write(bytes.data() + split, uint32_t(bytes.size() - split), &written), kernel::STATUS_SUCCESS);
    EXPECT_EQ(written, bytes.size() - split);
    return f.mBus.events;
}

class MidiParser : public testing::TestWithParam<ParseCase> {};

TEST_P(MidiParser, SendsTheEventsWhereverTheWritesSplit)
{
    const ParseCase& c = GetParam();
    // Every split from 0 to the full length, each on a fresh fixture, so parser state cannot carry
    // between splits.
    for (size_t split = 0; split <= c.in.size(); ++split) {
        wdmtest::MidiMiniportFixture f(c.cable);
        ASSERT_EQ(f.mInitStatus, kernel::STATUS_SUCCESS);
        portcls::IMiniportMidiStream* stream = f.Open(false);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(WriteAll(f, stream, c.in, split), c.out) << "split at " << split;
        stream->Release();
    }
}

// Each expected event's first byte holds the cable in its high nibble and the code index in its
// low one, for example 0x49 for a note on cable 4. SysExEndOneBuffered shows the end rule: F0 F7
// goes out as a single event with index 6.
INSTANTIATE_TEST_SUITE_P(
    Rows, MidiParser,
    testing::Values(
        ParseCase{"RunningStatusTwoData", 0, {0x90, 0x3C, 0x40, 0x3C, 0x00}, {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3C, 0x00}}},
        ParseCase{"RunningStatusOneData", 0, {0xC0, 0x05, 0x06}, {{0x0C, 0xC0, 0x05, 0}, {0x0C, 0xC0, 0x06, 0}}},
        ParseCase{"ChannelPressure", 1, {0xD3, 0x10, 0x20}, {{0x1D, 0xD3, 0x10, 0}, {0x1D, 0xD3, 0x20, 0}}},
        ParseCase{"SysExTwoEvents", 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x06, 0x01, 0xF7}}},
        ParseCase{"SysExEndNothingBuffered", 0, {0xF0, 0x01, 0x02, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}},
        ParseCase{"SysExEndOneBuffered", 0, {0xF0, 0xF7}, {{0x06, 0xF0, 0xF7, 0}}},
        ParseCase{"SysExEndTwoBuffered", 0, {0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}},
        ParseCase{"SysExEndedByNote", 0, {0xF0, 0x01, 0x90, 0x3C, 0x40}, {{0x07, 0xF0, 0x01, 0x90}, {0x09, 0x90, 0x3C, 0x40}}},
        ParseCase{"SysExEndedByTuneRequest", 0, {0xF0, 0x01, 0xF6}, {{0x07, 0xF0, 0x01, 0xF6}, {0x05, 0xF6, 0, 0}}},
        ParseCase{"SystemCommon", 0, {0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6},
                  {{0x02, 0xF1, 0x10, 0}, {0x03, 0xF2, 0x01, 0x02}, {0x02, 0xF3, 0x05, 0}, {0x05, 0xF6, 0, 0}}},
        ParseCase{"SystemCommonEndsRunningStatus", 0, {0x90, 0x3C, 0x40, 0xF1, 0x10, 0x3C, 0x40}, {{0x09, 0x90, 0x3C, 0x40}, {0x02, 0xF1, 0x10, 0}}},
        ParseCase{"StrayData", 0, {0x40, 0x41, 0x90, 0x3C, 0x40}, {{0x09, 0x90, 0x3C, 0x40}}},
        ParseCase{"UndefinedStatus", 0, {0xF4, 0x40, 0xF5, 0x41, 0xF7, 0x42}, {}},
        ParseCase{"RealTimeInNote", 0, {0x90, 0x3C, 0xF8, 0x40}, {{0x0F, 0xF8, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}},
        ParseCase{"RealTimeInSysEx", 0, {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7},
                  {{0x0F, 0xF8, 0, 0}, {0x04, 0xF0, 0x01, 0x02}, {0x0F, 0xFE, 0, 0}, {0x05, 0xF7, 0, 0}}},
        ParseCase{"NoteCutByStatus", 0, {0x90, 0x3C, 0x80, 0x3C, 0x40}, {{0x08, 0x80, 0x3C, 0x40}}},
        ParseCase{"CableInHeader", 4, {0x90, 0x3C, 0x40}, {{0x49, 0x90, 0x3C, 0x40}}},
        ParseCase{"CableSix", 6, {0xFA}, {{0x6F, 0xFA, 0, 0}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Notes with running status, a system-exclusive message, real time, and a
// system-exclusive message ended by 0xF6 and one ended by 0x90.
const Bytes kMixed = {0x90, 0x3C, 0x40, 0x3E, 0x41, 0xF0, 0x01, 0x02, 0x03, 0xF8, 0x04, 0xF7, 0xC1, 0x05, 0x06, 0xF0,
                      0x10, 0x11, 0xF6, 0xF0, 0x20, 0x90, 0x3C, 0x00, 0xB0, 0x07, 0x7F, 0xFC, 0x0A, 0x0B, 0xF0, 0x30,
                      0x31, 0x32, 0xF6, 0xE0, 0x00, 0x40};

// How long an offer is, from the bytes left: whole, or in pieces.
using Offer = std::function<uint32_t(uint32_t rest)>;
// Offers everything that is left at once.
uint32_t Whole(uint32_t rest) { return rest; }
// Offers at most size bytes per write.
Offer Pieces(uint32_t size)
{
    return [size](uint32_t rest) { return std::min(rest, size); };
}

struct Pumped {
    std::vector<MidiEvent> events;
    uint64_t resumedRefusals = 0; // refusals inside a write that began with bytes to skip
};

// The port's part: it offers the unwritten rest from offset + written, whole
// or in pieces, until every byte is taken; then writes nothing until no event waits.
Pumped Pump(const Bytes& bytes, std::function<bool()> refuse, const Offer& offer)
{
    // A fresh fixture on cable 0 for each pump, so the log's counters start from zero.
    wdmtest::MidiMiniportFixture f(0);
    f.mBus.refuse = std::move(refuse);
    portcls::IMiniportMidiStream* stream = f.Open(false);
    auto* midi = static_cast<wdm::MidiStream*>(stream);
    Pumped pumped;
    uint32_t offset = 0;
    // Stops once every byte is taken or after 10000 rounds, so a stream that never advances fails
    // instead of hanging.
    for (int rounds = 0; offset < bytes.size() && rounds < 10000; ++rounds) {
        const uint32_t length = offer(uint32_t(bytes.size()) - offset);
        // A write counts as resumed when it begins with bytes to skip from an earlier refusal.
        const bool resumed = midi->Skip() > 0;
        // Refusals so far: offers the log saw minus the events it kept.
        const uint64_t refusedBefore = f.mBus.offers - f.mBus.events.size();
        uint32_t written = 0;
        EXPECT_EQ(stream->Write(bytes.data() + offset, length, &written), kernel::STATUS_SUCCESS);
        EXPECT_LE(written, length);
        // Only the bytes reported written advance the offset; the refused rest is offered again.
        offset += written;
        pumped.resumedRefusals += resumed && f.mBus.offers - f.mBus.events.size() > refusedBefore ? 1 : 0;
    }
    // Empty writes let the stream send any held event; each must report 0 written, and the loop is
    // capped at 100 rounds.
    for (int rounds = 0; midi->HasPending() && rounds < 100; ++rounds) {
        uint32_t written = 1;
        // written starts at 1, so the check shows the write set it.
        stream->Write(nullptr, 0, &written);
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(offset, bytes.size());
    pumped.events = f.mBus.events;
    stream->Release();
    return pumped;
}

TEST(MidiRetry, RefusedRunsDeliverEveryEventOnceInOrder)
{
    // The reference: events from a bus that never refuses, with the bytes offered whole.
    const std::vector<MidiEvent> expected = Pump(kMixed, nullptr, Whole).events;
    ASSERT_FALSE(expected.empty());
    // A fixed seed, so the random piece sizes are the same on every run.
    std::mt19937 random(24);
    // Piece sizes between 1 and 7, never more than remain.
    const Offer randomPieces = [&random](uint32_t rest) { return std::uniform_int_distribution<uint32_t>(1, std::min<uint32_t>(rest, 7))(random); };
    // start runs two past the event count, so some runs begin after the last offer and refuse
    // nothing.
    for (uint64_t start = 1; start <= expected.size() + 2; ++start) {
        for (uint64_t run : {1u, 2u, 3u, 5u}) {
            for (bool whole : {true, false}) {
                uint64_t offers = 0;
                // Refuses offers start through start + run - 1; start 4 with run 3 refuses the
                // 4th, 5th and 6th offers.
                auto refuse = [&offers, start, run] {
                    ++offers;
                    return offers >= start && offers < start + run;
                };
                EXPECT_EQ(Pump(kMixed, refuse, whole ? Offer(Whole) : randomPieces).events, expected)
                    << "refusing from offer " << start << " for " << run << (whole ? " whole" : " in pieces");
            }
        }
    }
}

// A resumed write counts from the start of its offer: a second refusal that
// falls after the skipped bytes leaves the skip of the offer's own bytes.
TEST(MidiRetry, ASecondRefusalInsideAResumedWriteKeepsEveryEventOnceInOrder)
{
    const std::vector<MidiEvent> expected = Pump(kMixed, nullptr, Whole).events;
    uint64_t resumedRefusals = 0;
    for (uint32_t piece = 0; piece <= 9; ++piece) {
        for (uint64_t first = 1; first <= expected.size(); ++first) {
            for (uint64_t apart = 2; apart <= 6; ++apart) {
                // Refuses exactly two offers, apart offers from each other; the mutable counter
                // belongs to this lambda alone.
                auto refuse = [offers = uint64_t(0), first, apart]() mutable {
                    ++offers;
                    return offers == first || offers == first + apart;
                };
                // piece 0 selects whole offers.
                const Pumped pumped = Pump(kMixed, refuse, piece == 0 ? Offer(Whole) : Pieces(piece));
                EXPECT_EQ(pumped.events, expected) << "refusing offers " << first << " and " << first + apart << ", "
                                                   << (piece == 0 ? "whole" : "in pieces of " + std::to_string(piece));
                resumedRefusals += pumped.resumedRefusals;
            }
        }
    }
    // At least one combination must have been refused inside a resumed write, so the case this
    // test is about is reached.
    EXPECT_GT(resumedRefusals, 0u);
}

// Events complete at byte indices 2, 4, 6, 8 and 9; refusing the third offer refuses the one
// completed at index 6.
TEST(MidiRetry, RefusalAtTheSeventhByteWritesFourAndKeepsThreeToSkip)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* stream = f.Open(false);
    const Bytes bytes = {0x90, 0x3C, 0x40, 0x3C, 0x00, 0x3E, 0x41, 0x3E, 0x00, 0xF8};
    // The third event completes at byte 7 (index 6).
    f.mBus.refuse = [&f] { return f.mBus.offers == 3; };
    uint32_t written = 0;
    stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
    // 4 written plus 3 to skip makes the 7 bytes parsed, while only two events reached the bus.
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(static_cast<wdm::MidiStream*>(stream)->Skip(), 3u);
    EXPECT_EQ(f.mBus.events.size(), 2u);
    // The retry starts at byte 4; its first 3 bytes are skipped rather than parsed again, and all
    // 6 are taken, sending the held event and the last two.
    stream->Write(bytes.data() + 4, uint32_t(bytes.size() - 4), &written);
    EXPECT_EQ(written, 6u);
    const std::vector<MidiEvent> expected = {
        {0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3C, 0x00}, {0x09, 0x90, 0x3E, 0x41}, {0x09, 0x90, 0x3E, 0x00}, {0x0F, 0xF8, 0, 0}};
    EXPECT_EQ(f.mBus.events, expected);
    stream->Release();
}

// The same refusal as above, followed by offers no longer than the skip.
TEST(MidiRetry, AnOfferNoLongerThanSkipIsTakenWhole)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* stream = f.Open(false);
    const Bytes bytes = {0x90, 0x3C, 0x40, 0x3C, 0x00, 0x3E, 0x41};
    f.mBus.refuse = [&f] { return f.mBus.offers == 3; };
    uint32_t written = 0;
    stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
    ASSERT_EQ(written, 4u);
    ASSERT_EQ(static_cast<wdm::MidiStream*>(stream)->Skip(), 3u);
    // Two bytes, fewer than the 3 to skip, are taken whole and reduce the skip to 1.
    stream->Write(bytes.data() + 4, 2, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(static_cast<wdm::MidiStream*>(stream)->Skip(), 1u);
    // The last skipped byte ends the skip; the held third event goes out and nothing stays
    // pending.
    stream->Write(bytes.data() + 6, 1, &written);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(f.mBus.events.size(), 3u);
    EXPECT_FALSE(static_cast<wdm::MidiStream*>(stream)->HasPending());
    stream->Release();
}

} // namespace
