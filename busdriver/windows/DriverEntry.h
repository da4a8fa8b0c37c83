#pragma once
// The bus driver's entry, as the I/O manager calls it when it loads the
// driver: it makes the driver instance, sets the dispatch entries, unload
// and AddDevice, and runs the instance's DriverEntry.

#include "platform/kernel/Status.h"

#include <string>

namespace kernel {
class DriverObject;
}

namespace windows {

inline constexpr const char16_t* kDriverName = u"vexa";

kernel::NTSTATUS VexaDriverEntry(kernel::DriverObject* driverObject, const std::u16string& registryPath);

} // namespace windows
