/*
 * Finds the units and talks to them from user mode. ListUnitPaths enumerates the present
 * interfaces of the unit class through SetupApi and returns their device paths. OpenUnit opens one
 * path for reading and writing, and SendCommand issues a device command on that handle, so callers
 * list, then open, then send.
 */
#include "rig/UnitClient.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"
#include "protocol/DeviceCommands.h"

namespace rig {

using namespace win32;

std::vector<std::u16string> ListUnitPaths()
{
    std::vector<std::u16string> paths;
    const GUID& unitClass = windows::GUID_TarroDeviceInterface;
    const HDEVINFO set = SetupDiGetClassDevs(&unitClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return paths;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &unitClass, index, &data); ++index) {
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        // The first detail call only reports the size needed. The buffer is held in uint32_t words
        // to keep the record aligned, rounded up, so 158 bytes needed gives 40 words.
        std::vector<uint32_t> storage((needed + 3) / 4);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize takes the fixed record's size, not the size of the whole buffer.
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) {
            paths.emplace_back(detail->DevicePath);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HANDLE OpenUnit(const std::u16string& path)
{
    return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
}

CommandReply SendCommand(HANDLE unit, uint32_t command, void* buffer, uint32_t inputLength, uint32_t outputLength)
{
    CommandReply reply;
    DWORD returned = 0;
    reply.mOk = DeviceIoControl(unit, protocol::CommandCode(command), buffer, inputLength, buffer, outputLength, &returned, nullptr) != FALSE;
    reply.mLength = returned;
    // The error is read right after the call, before another call can replace the thread's last
    // error; it stays zero on success.
    reply.mError = reply.mOk ? 0 : GetLastError();
    return reply;
}

} // namespace rig
