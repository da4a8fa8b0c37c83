// The choice among the sets of conversions, made once: the widest set the
// processor runs, else the portable one.
#include "busdriver/windows/ClientStreamConversionSets.h"

#include "busdriver/windows/ProcessorConversions.h"

#include <cstddef>

namespace windows {

namespace {

struct Runnable {
    const ConversionSet* mSets[3];
    size_t mCount;
};

#if defined(__x86_64__) || defined(__i386__)
bool ProcessorHasSsse3() { return __builtin_cpu_supports("ssse3"); }
bool ProcessorHasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool ProcessorHasSsse3() { return false; }
bool ProcessorHasAvx2() { return false; }
#endif

Runnable FindRunnable()
{
    Runnable found{{&PortableConversions()}, 1};
    if (const ConversionSet* ssse3 = Ssse3Conversions(); ssse3 != nullptr && ProcessorHasSsse3()) {
        found.mSets[found.mCount++] = ssse3;
    }
    if (const ConversionSet* avx2 = Avx2Conversions(); avx2 != nullptr && ProcessorHasAvx2()) {
        found.mSets[found.mCount++] = avx2;
    }
    return found;
}

const Runnable& TheRunnable()
{
    static const Runnable runnable = FindRunnable();
    return runnable;
}

} // namespace

std::span<const ConversionSet* const> RunnableConversions()
{
    const Runnable& runnable = TheRunnable();
    return {runnable.mSets, runnable.mCount};
}

const ConversionSet& ChosenConversions()
{
    static const ConversionSet& chosen = *RunnableConversions().back();
    return chosen;
}

} // namespace windows
