// The choice among the sets of interleavers, made once: the widest set the
// processor runs, else the portable one.
#include "busdriver/core/Interleavers.h"

#include "busdriver/core/ProcessorInterleavers.h"
#include "busdriver/core/RunnableSets.h"

namespace core {

namespace {

const RunnableSets<InterleaverSet>& TheRunnable()
{
    // SSE2 is every x86-64 processor's: the build has it or not.
    static const RunnableSets<InterleaverSet> runnable(
        PortableInterleavers(), {{Sse2Interleavers(), true}, {Avx2Interleavers(), ProcessorHasAvx2()}});
    return runnable;
}

} // namespace

void EmptyRoutine(const FrameList&, uint32_t* const*) {}

std::span<const InterleaverSet* const> RunnableInterleavers()
{
    return TheRunnable().All();
}

const InterleaverSet& ChosenInterleavers()
{
    return TheRunnable().Widest();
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
