#pragma once
// The processor-specific sets of interleavers, each in its own file and built
// for its unit. Each is null where the build has no such unit; whether the
// processor runs it is the selection's question (Interleavers.cpp).

#include "busdriver/core/Interleavers.h"

namespace core {

const InterleaverSet* Sse2Interleavers();
const InterleaverSet* Avx2Interleavers();

} // namespace core
