// The log writers: every line goes into the unit's log ring.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

void TarroBaseDevice::LogText(const char* text) { mLogRing.LogText(text); }
void TarroBaseDevice::LogValue(uint32_t value) { mLogRing.LogValue(value); }
void TarroBaseDevice::LogLabelValue(const char* label, uint32_t value) { mLogRing.LogLabelValue(label, value); }
void TarroBaseDevice::LogDecimal(int32_t value) { mLogRing.LogDecimal(value); }
void TarroBaseDevice::LogLabelDecimal(const char* label, int32_t value) { mLogRing.LogLabelDecimal(label, value); }

} // namespace core
