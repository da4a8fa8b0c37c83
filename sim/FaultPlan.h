#pragma once
// Failures a test arms per kind of request: the next few requests of a kind,
// or every one, end in failure or are lost (never complete). The kinds are the
// caller's: the 1394 stand-in uses its request numbers.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace sim {

enum class FaultMode {
    Fail, // the request ends with a failure status
    Lose, // the request is taken and never completes
};

template <typename Kind>
class FaultPlan {
public:
    static constexpr size_t kEvery = 0;

    // The next `count` requests of `kind` (kEvery: all of them, until Clear).
    void Arm(Kind kind, FaultMode mode = FaultMode::Fail, size_t count = 1)
    {
        std::lock_guard guard(mLock);
        mArmed[kind] = Armed{mode, count};
    }
    void Clear(Kind kind)
    {
        std::lock_guard guard(mLock);
        mArmed.erase(kind);
    }
    void ClearAll()
    {
        std::lock_guard guard(mLock);
        mArmed.clear();
    }
    // The fault for this request of `kind`, if one is armed; uses it up.
    std::optional<FaultMode> Take(Kind kind)
    {
        std::lock_guard guard(mLock);
        auto found = mArmed.find(kind);
        if (found == mArmed.end()) {
            return std::nullopt;
        }
        const FaultMode mode = found->second.mode;
        if (found->second.count != kEvery && --found->second.count == 0) {
            mArmed.erase(found);
        }
        return mode;
    }

private:
    struct Armed {
        FaultMode mode;
        size_t count;
    };
    std::mutex mLock;
    std::map<Kind, Armed> mArmed;
};

} // namespace sim
