#pragma once
// The processor-specific sets of conversions, each in its own file and built
// for its unit. Each is null where the build has no such unit; whether the
// processor runs it is the selection's question (ClientStreamConversionSets.cpp).

#include "busdriver/windows/ClientStreamConversionSets.h"

namespace windows {

const ConversionSet* Ssse3Conversions();
const ConversionSet* Avx2Conversions();

} // namespace windows
