// The flash CRC, four bits at a time, against a plain bytewise CRC-16 with
// polynomial 0x1021 (most significant bit first, no reflection, no final
// XOR) over each word's bytes most significant first.
#include "client/Crc16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Folds one byte in: XORs it into the high eight bits, then shifts eight times, XORing 0x1021
// whenever the bit shifted out was set. For example, starting from 0, byte 0x01 gives 0x0100,
// reaches 0x8000 after seven shifts and 0x1021 after the eighth.
uint16_t Bytewise(uint16_t crc, uint8_t byte)
{
    crc = uint16_t(crc ^ uint16_t(byte) << 8);
    for (int bit = 0; bit < 8; ++bit) {
        crc = uint16_t((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint16_t BytewiseOfWord(uint16_t crc, uint32_t word)
{
    // Shifts 24, 16, 8 and 0 feed the bytes most significant first, so 0x12345678 is folded as
    // 0x12, 0x34, 0x56, 0x78.
    for (int shift = 24; shift >= 0; shift -= 8) {
        crc = Bytewise(crc, uint8_t(word >> shift));
    }
    return crc;
}

} // namespace

TEST(Crc16, TheReferenceIsTheCatalogueCrc)
{
    // Checks the reference itself against the known check value before it is used to judge
    // UpdateCrc16.
    uint16_t crc = 0;
    for (const char c : std::string("123456789")) {
        crc = Bytewise(crc, uint8_t(c));
    }
    EXPECT_EQ(crc, 0x31C3) << "CRC-16/XMODEM check value";
}

TEST(Crc16, OneWordFoldsAsItsFourBytesMostSignificantFirst)
{
    const uint32_t words[] = {0, 1, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x31323334, 0xDEADBEEF, 0x00010000};
    const uint16_t starts[] = {0, 1, 0x1021, 0x8000, 0xFFFF, 0x1D0F};
    for (const uint32_t word : words) {
        for (const uint16_t start : starts) {
            // UpdateCrc16 takes the word first and the running CRC second, the reverse of
            // BytewiseOfWord.
            EXPECT_EQ(client::UpdateCrc16(word, start), BytewiseOfWord(start, word)) << std::hex << word << " from " << start;
        }
    }
    // A zero word folded from zero never sets a top bit, so the polynomial is never XORed in.
    EXPECT_EQ(client::UpdateCrc16(0, 0), 0);
}

TEST(Crc16, ChainedWordsAndTheArrayFormStartingAtZero)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 37; ++i) {
        words.push_back(i * 0x9E3779B9u);
    }
    uint16_t chained = 0x5555;
    uint16_t reference = 0x5555;
    for (const uint32_t word : words) {
        chained = client::UpdateCrc16(word, chained);
        reference = BytewiseOfWord(reference, word);
    }
    EXPECT_EQ(chained, reference);

    uint16_t fromZero = 0;
    for (const uint32_t word : words) {
        fromZero = BytewiseOfWord(fromZero, word);
    }
    EXPECT_EQ(client::Crc16OfWords(words.data(), words.size()), fromZero);
    // A count of 0 folds nothing and leaves the starting value 0.
    EXPECT_EQ(client::Crc16OfWords(words.data(), 0), 0);
    EXPECT_EQ(client::Crc16OfWords(words.data(), 1), client::UpdateCrc16(words[0], 0));
}
