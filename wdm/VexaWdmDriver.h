#pragma once
// The WDM audio driver's entry: Port Class takes the driver's dispatch, the
// add-device routine binds a holder to each audio child, and the start
// installs the subdevices.

#include "platform/kernel/Status.h"

#include <string>

namespace kernel {
class DeviceObject;
class DriverObject;
class Irp;
} // namespace kernel

namespace portcls {
class IResourceList;
} // namespace portcls

namespace wdm {

inline constexpr char16_t kHardwareId[] = u"*ZVK0010";
inline constexpr char16_t kDriverName[] = u"VexaWdm";
inline constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VexaWdm";
// Subdevice objects Port Class keeps per device.
inline constexpr uint32_t kMaxSubdevices = 13;

kernel::NTSTATUS DriverEntry(kernel::DriverObject* driver, const std::u16string& registryPath);
kernel::NTSTATUS AddDevice(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice);
kernel::NTSTATUS StartDevice(kernel::DeviceObject* device, kernel::Irp* irp, portcls::IResourceList* resources);

} // namespace wdm
