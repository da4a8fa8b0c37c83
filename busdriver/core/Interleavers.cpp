// The choice among the sets of interleavers, made once: the widest set the
// processor runs, else the portable one.
#include "busdriver/core/Interleavers.h"

#include "busdriver/core/ProcessorInterleavers.h"

namespace core {

namespace {

struct Runnable {
    const InterleaverSet* mSets[3];
    size_t mCount;
};

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

Runnable FindRunnable()
{
    Runnable found{{&PortableInterleavers()}, 1};
    if (const InterleaverSet* sse2 = Sse2Interleavers()) {
        found.mSets[found.mCount++] = sse2;
    }
    if (const InterleaverSet* avx2 = Avx2Interleavers(); avx2 != nullptr && ProcessorHasAvx2()) {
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

void EmptyRoutine(const FrameList&, uint32_t* const*) {}

std::span<const InterleaverSet* const> RunnableInterleavers()
{
    const Runnable& runnable = TheRunnable();
    return {runnable.mSets, runnable.mCount};
}

const InterleaverSet& ChosenInterleavers()
{
    static const InterleaverSet& chosen = *RunnableInterleavers().back();
    return chosen;
}

SampleRoutine SelectInputRoutine(uint32_t inputChannels)
{
    return inputChannels < kRoutinesPerDirection ? ChosenInterleavers().mInput[inputChannels] : nullptr;
}

SampleRoutine SelectOutputRoutine(uint32_t outputChannels)
{
    return outputChannels < kRoutinesPerDirection ? ChosenInterleavers().mOutput[outputChannels] : nullptr;
}

} // namespace core
