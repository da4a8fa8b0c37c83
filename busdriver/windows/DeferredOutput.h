#pragma once
// The output buffer of a period whose packing waits for the ASIO host's
// output-ready: its half and its record's first word as it was then (the
// stamp). The completion stores it and the output-ready takes it, each in one
// atomic step, so exactly one output-ready consumes one stored buffer;
// "nothing deferred" is a state of its own.

#include <atomic>
#include <cstdint>
#include <optional>

namespace windows {

class DeferredOutputSlot {
public:
    struct Entry {
        uint32_t mHalf;
        uint32_t mStamp;
    };

    void Store(uint32_t half, uint32_t stamp)
    {
        mWord.store(kPresent | uint64_t(half & 1) << 32 | stamp, std::memory_order_release);
    }

    std::optional<Entry> Take()
    {
        const uint64_t word = mWord.exchange(0, std::memory_order_acq_rel);
        if ((word & kPresent) == 0) {
            return std::nullopt;
        }
        return Entry{uint32_t(word >> 32) & 1, uint32_t(word)};
    }

    void Clear() { mWord.store(0, std::memory_order_release); }
    bool Pending() const { return (mWord.load(std::memory_order_acquire) & kPresent) != 0; }

private:
    static constexpr uint64_t kPresent = uint64_t(1) << 63;
    std::atomic<uint64_t> mWord{0};
};

} // namespace windows
