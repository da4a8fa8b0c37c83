// The flash steps as requests: the guard word before every opcode, the block
// rounded up to whole words and folded into the caller's CRC, and 0 answered
// whatever the single writes answered.
#include "tests/client/support/ClientFixture.h"

#include "client/Crc16.h"
#include "protocol/DeviceCommands.h"
#include "protocol/RegisterAccess.h"
#include "protocol/UnitRegisters.h"

#include <cstring>
#include <vector>

using namespace clienttest;
using namespace protocol;

namespace {

// A request in short: a register write as {offset, value}, a flash block as
// {kFlashWindow, its length}.
struct Step {
    uint32_t mOffset;
    uint32_t mValue;
    // The defaulted equality lets whole step vectors be compared with EXPECT_EQ.
    friend bool operator==(const Step&, const Step&) = default;
};

// Prints in hex so that a failing comparison shows readable offsets and values.
std::ostream& operator<<(std::ostream& out, const Step& step)
{
    return out << std::hex << "{0x" << step.mOffset << ", 0x" << step.mValue << "}";
}

class FlashStepsTest : public ClientFixture {
protected:
    // FileUnits(1) files a main unit and one expansion unit; every test here drives the expansion
    // unit, which is unit 1 of the machine.
    void SetUp() override { FileUnits(1); }
    client::HANDLE Unit() const { return mClient.mBrioHandleList[0]; }

    // Turns the recorded requests into steps. It fails on any request that is not sent to unit 1,
    // or that is neither a register write nor a block write.
    std::vector<Step> Steps() const
    {
        std::vector<Step> steps;
        for (const Request& request : mMachine.Requests()) {
            EXPECT_EQ(request.mUnit, 1u);
            // A register write is recognised by its input being exactly one RegisterAccess. memcpy
            // reads it out of the byte buffer without relying on alignment.
            if (request.mCommand == CmdWriteRegister && request.mInput.size() == sizeof(RegisterAccess)) {
                RegisterAccess access{};
                std::memcpy(&access, request.mInput.data(), sizeof access);
                steps.push_back({access.mOffset, access.mValue});
            } else if (request.mCommand == CmdWriteFlashBuffer) {
                // A block is recorded by its length, mIn; its bytes are checked separately.
                steps.push_back({kFlashWindow, request.mIn});
            } else {
                ADD_FAILURE() << "command " << request.mCommand;
            }
        }
        return steps;
    }
    void FailEveryWrite()
    {
        // Empty fault entries make both write commands fail on the expansion unit.
        mMachine.Unit(1).mFaults[CmdWriteRegister] = {};
        mMachine.Unit(1).mFaults[CmdWriteFlashBuffer] = {};
    }
};

// Erase: choose the partition, write the guard, then write the opcode.
const std::vector<Step> kErase = {
    {kRegFlashPartition, 2}, {kRegFlashGuard, kFlashGuardWord}, {kRegFlashOpcode, kFlashOpErase}};
const std::vector<Step> kFinish = {{kRegFlashGuard, kFlashGuardWord}, {kRegFlashOpcode, kFlashOpFinish}};

// Program: send the block, write its length, then write the guard and the opcode.
std::vector<Step> Program(uint32_t length)
{
    return {{kFlashWindow, length}, {kRegFlashBlockLength, length}, {kRegFlashGuard, kFlashGuardWord}, {kRegFlashOpcode, kFlashOpProgram}};
}

} // namespace

TEST_F(FlashStepsTest, EachStepWritesTheGuardBeforeItsOpcode)
{
    const uint32_t words[2] = {0x11223344, 0x55667788};
    uint16_t crc = 0;
    EXPECT_EQ(mClient.StartFlashErase(Unit(), 2), 0u);
    EXPECT_EQ(Steps(), kErase);
    mMachine.ClearRequests();
    EXPECT_EQ(mClient.ProgramFlashBlock(Unit(), words, 8, &crc), 0u);
    EXPECT_EQ(Steps(), Program(8));
    EXPECT_EQ(mMachine.Requests()[0].mInput, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}))
        << "the words as they lie in memory";
    mMachine.ClearRequests();
    EXPECT_EQ(mClient.FinishFlashPartition(Unit()), 0u);
    EXPECT_EQ(Steps(), kFinish);
}

TEST_F(FlashStepsTest, EachStepAnswers0AlsoWhenEveryWriteFails)
{
    FailEveryWrite();
    const uint32_t words[1] = {7};
    uint16_t crc = 0;
    EXPECT_EQ(mClient.StartFlashErase(Unit(), 2), 0u);
    EXPECT_EQ(mClient.ProgramFlashBlock(Unit(), words, 4, &crc), 0u);
    EXPECT_EQ(mClient.FinishFlashPartition(Unit()), 0u);
    std::vector<Step> expected = kErase;
    for (const std::vector<Step>& more : {Program(4), kFinish}) {
        expected.insert(expected.end(), more.begin(), more.end());
    }
    // Every step is still sent, in order, after the failures, and the CRC is still folded too.
    EXPECT_EQ(Steps(), expected) << "a failed write stops nothing";
    EXPECT_EQ(crc, client::UpdateCrc16(7, 0));
}

TEST_F(FlashStepsTest, ABlockIsReadAndSentInWholeWordsAndFoldedIntoTheRunningCrc)
{
    const struct {
        uint32_t length;
        uint32_t sent;
    } cases[] = {{5, 8}, {8, 8}, {1, 4}, {0, 0}, {8191, 8192}};
    std::vector<uint32_t> words(2048);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = uint32_t(i * 0x01010101u + 0x1234);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        mMachine.ClearRequests();
        uint16_t crc = 0xBEEF;
        uint16_t expected = 0xBEEF;
        // The CRC folds every whole word sent. For length 5 it folds both words[0] and words[1],
        // including the bytes past the length.
        for (uint32_t i = 0; i < c.sent / 4; ++i) {
            expected = client::UpdateCrc16(words[i], expected);
        }
        EXPECT_EQ(mClient.ProgramFlashBlock(Unit(), words.data(), c.length, &crc), 0u);
        EXPECT_EQ(crc, expected);
        EXPECT_EQ(Steps(), Program(c.sent));
        const std::vector<uint8_t> sent = mMachine.Requests()[0].mInput;
        // The bytes sent are the caller's own words, read in whole words.
        EXPECT_TRUE(sent.empty() || std::memcmp(sent.data(), words.data(), sent.size()) == 0);
    }
}

TEST_F(FlashStepsTest, ABlockThatCannotBeReadOrWhoseLengthDoesNotRoundInto32BitsIsRefused)
{
    const uint32_t words[2] = {0x11223344, 0x55667788};
    // Rounded up to a whole word, 0xFFFFFFFD and 0xFFFFFFFF would need 0x100000000, which is
    // beyond 32 bits.
    const struct {
        const char* name;
        const uint32_t* words;
        uint32_t length;
        bool withCrc;
    } cases[] = {
        {"length 0xFFFFFFFD", words, 0xFFFFFFFD, true},
        {"length 0xFFFFFFFF", words, 0xFFFFFFFF, true},
        {"no crc", words, 8, false},
        {"no words", nullptr, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mMachine.ClearRequests();
        uint16_t crc = 0xBEEF;
        EXPECT_EQ(mClient.ProgramFlashBlock(Unit(), c.words, c.length, c.withCrc ? &crc : nullptr), 99u);
        // A refused block leaves the caller's CRC untouched and sends nothing.
        EXPECT_EQ(crc, 0xBEEF);
        EXPECT_TRUE(mMachine.Requests().empty());
    }
}

TEST_F(FlashStepsTest, NoWordsWithALengthOf0IsAnEmptyBlock)
{
    uint16_t crc = 0xBEEF;
    // A null word pointer is accepted when the length is 0. Nothing is read or folded, but a
    // zero-length block and the length, guard and opcode writes still go out.
    EXPECT_EQ(mClient.ProgramFlashBlock(Unit(), nullptr, 0, &crc), 0u);
    EXPECT_EQ(crc, 0xBEEF);
    EXPECT_EQ(Steps(), Program(0));
}
