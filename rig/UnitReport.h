#pragma once
// A short report of one unit as the device core sees it.

#include "tests/core/support/TestPlatformDevice.h"

#include <cstdio>

namespace rig {

void PrintUnitReport(std::FILE* out, coretest::TestPlatformDevice& device);

} // namespace rig
