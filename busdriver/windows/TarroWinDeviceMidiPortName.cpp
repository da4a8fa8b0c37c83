// The friendly name of an expansion unit's MIDI ports: the name the user gave
// the unit, written into each MIDI port interface of its audio child device.
#include "busdriver/windows/KsCategories.h"
#include "busdriver/windows/DriverPoolTag.h"
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace windows {

namespace {

// The MIDI subdevices' links end with this.
constexpr std::u16string_view kMidiPortSuffix = u"MidiBrio";
// Room for a name of 63 characters and its NUL.
constexpr uint32_t kNameDataBytes = 64 * sizeof(char16_t);
constexpr uint32_t kQueryBytes = kernel::kKeyValuePartialHeader + kNameDataBytes;

bool EndsWithMidiPortSuffix(const std::u16string& link)
{
    return link.size() >= kMidiPortSuffix.size() &&
           std::u16string_view(link).substr(link.size() - kMidiPortSuffix.size()) == kMidiPortSuffix;
}

// The record's name, cut at 63 characters when it has no NUL, as UTF-16 with
// its NUL. The narrow name is taken as Latin-1.
std::u16string WideName(const core::BrioRecord& record)
{
    std::u16string name;
    for (uint32_t i = 0; i + 1 < protocol::kBrioNameBytes && record.mName[i] != '\0'; ++i) {
        name.push_back(char16_t(uint8_t(record.mName[i])));
    }
    name.push_back(u'\0');
    return name;
}

} // namespace

uint32_t TarroWinDevice::SetMidiPortName(const core::BrioRecord& record)
{
    // A serial the table does not know names nothing: an empty device would
    // widen the search to every device in the system.
    kernel::DeviceObject* child = mWinDriver.MidiPorts().ReferenceBySerial(record.mSerial);
    if (child == nullptr) {
        return core::kResultOk;
    }
    auto* info = static_cast<kernel::KEY_VALUE_PARTIAL_INFORMATION*>(
        mKernel.GetPool().Allocate(kernel::PoolType::Paged, kQueryBytes, kDriverPoolTag, true));
    if (info == nullptr) {
        kernel::ObDereferenceObject(child);
        return core::kResultFailed;
    }
    const std::u16string name = WideName(record);
    const uint32_t nameBytes = uint32_t(name.size() * sizeof(char16_t));

    uint32_t result = core::kResultOk;
    for (const kernel::GUID* category : {&KSCATEGORY_AUDIO, &KSCATEGORY_RENDER, &KSCATEGORY_CAPTURE}) {
        std::vector<std::u16string> links;
        if (!kernel::NT_SUCCESS(kernel::IoGetDeviceInterfaces(mKernel, category, child, 0, &links))) {
            continue;
        }
        for (const std::u16string& link : links) {
            if (!EndsWithMidiPortSuffix(link)) {
                continue;
            }
            kernel::HANDLE key = 0;
            if (!kernel::NT_SUCCESS(kernel::IoOpenDeviceInterfaceRegistryKey(mKernel, link, kernel::KEY_ALL_ACCESS, &key))) {
                continue;
            }
            uint32_t resultLength = 0;
            const kernel::NTSTATUS status = kernel::ZwQueryValueKey(
                mKernel, key, u"FriendlyName", kernel::KeyValuePartialInformation, info, kQueryBytes, &resultLength);
            if (!kernel::NT_SUCCESS(status)) {
                kernel::ZwClose(mKernel, key); // no name, or one too long: left as it is
                continue;
            }
            if (info->Type != kernel::REG_SZ) {
                kernel::ZwClose(mKernel, key);
                result = core::kResultFailed;
                break;
            }
            const bool same = info->DataLength == nameBytes && std::memcmp(info->Data, name.data(), nameBytes) == 0;
            if (!same) {
                kernel::ZwSetValueKey(mKernel, key, u"FriendlyName", 0, kernel::REG_SZ, name.data(), nameBytes);
            }
            kernel::ZwClose(mKernel, key);
        }
        if (result != core::kResultOk) {
            break;
        }
    }
    mKernel.GetPool().Free(info);
    kernel::ObDereferenceObject(child);
    return result;
}

} // namespace windows
