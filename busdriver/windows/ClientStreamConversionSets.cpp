// The choice among the sets of conversions, made once: the widest set the
// processor runs, else the portable one.
#include "busdriver/windows/ClientStreamConversionSets.h"

#include "busdriver/windows/ProcessorConversions.h"

#include "busdriver/core/RunnableSets.h"

namespace windows {

namespace {

const core::RunnableSets<ConversionSet>& TheRunnable()
{
    static const core::RunnableSets<ConversionSet> runnable(
        PortableConversions(),
        {{Ssse3Conversions(), core::ProcessorHasSsse3()}, {Avx2Conversions(), core::ProcessorHasAvx2()}});
    return runnable;
}

} // namespace

std::span<const ConversionSet* const> RunnableConversions()
{
    return TheRunnable().All();
}

const ConversionSet& ChosenConversions()
{
    return TheRunnable().Widest();
}

} // namespace windows
