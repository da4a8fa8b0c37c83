#pragma once
// What every fuzz target reads its input with, and how it fails.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzing {

// The fuzzer's bytes read in order; past the end every read is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool Empty() const { return mAt >= mSize; }
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Word() { return uint32_t(Half()) | uint32_t(Half()) << 16; }
    std::vector<uint8_t> Bytes(size_t count)
    {
        std::vector<uint8_t> bytes(count, 0);
        for (uint8_t& byte : bytes) {
            byte = Byte();
        }
        return bytes;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// A broken invariant ends the run, so the fuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace fuzzing
