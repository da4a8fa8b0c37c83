#pragma once
// The sets of routines this processor can run: the portable set first, then
// each processor's own set that the build has (null where it has not) and the
// processor runs, the widest last. Whoever keeps the sets finds them once.

#include <cstddef>
#include <initializer_list>
#include <span>

namespace core {

inline bool ProcessorHasSsse3()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

inline bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

template <class Set>
class RunnableSets {
public:
    struct Candidate {
        const Set* mSet;
        bool mProcessorRuns;
    };

    RunnableSets(const Set& portable, std::initializer_list<Candidate> candidates)
    {
        mSets[mCount++] = &portable;
        for (const Candidate& candidate : candidates) {
            if (candidate.mSet != nullptr && candidate.mProcessorRuns && mCount < kMaxSets) {
                mSets[mCount++] = candidate.mSet;
            }
        }
    }

    std::span<const Set* const> All() const { return {mSets, mCount}; }
    const Set& Widest() const { return *mSets[mCount - 1]; }

private:
    static constexpr size_t kMaxSets = 3;
    const Set* mSets[kMaxSets] = {};
    size_t mCount = 0;
};

} // namespace core
