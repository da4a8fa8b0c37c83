/*
 * Implements the rig's client-library owner. It turns queued device-interface notifications into
 * the library's add-path and remove-path calls. It prints each change callback to the output
 * stream as a padded name and value line, and counts every callback whether or not it prints.
 * PathOf reverse-maps a handle to the path the library filed it under, using the library's own
 * handle map.
 */
#include "rig/RigClient.h"

#include "platform/win32/DebugOutput.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"

#include <string_view>

namespace rig {

RigClient::RigClient(std::FILE* out) : mOut(out)
{
    // Base-class flags are set before any enumeration; RigMachine::OpenUnits reads needUpdate
    // after the first poll to decide whether to log the unit counts.
    needUpdate = true;
    mDevicePresent = false;
}

bool RigClient::HandleDeviceChange(const win32::DeviceChange& change)
{
    // Only device-interface broadcasts are handled; anything else returns false so the caller can
    // tell it was not consumed, while every interface event returns true whether or not it was
    // acted on.
    if (change.Header()->dbch_devicetype != win32::DBT_DEVTYP_DEVICEINTERFACE) {
        return false;
    }
    const std::string path = change.Interface()->dbcc_name;
    // Removal needs no SetupAPI check: the path from the broadcast is handed straight to the
    // library.
    if (change.mEvent == win32::DBT_DEVICEREMOVECOMPLETE) {
        RemoveDevicePath(path, "Before remove\n", "After remove\n");
        return true;
    }
    // Interface events other than arrival and removal-complete are accepted but ignored.
    if (change.mEvent != win32::DBT_DEVICEARRIVAL) {
        return true;
    }
    // The interface must still be there to be opened.
    const win32::HDEVINFO set = win32::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == win32::INVALID_HANDLE_VALUE) {
        return true;
    }
    win32::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // The detail query with a null buffer either succeeds or fails with ERROR_INSUFFICIENT_BUFFER
    // while the interface exists; any other error means it went away, and the path is not added.
    if (win32::SetupDiOpenDeviceInterface(set, path.c_str(), 0, &data)) {
        win32::DWORD needed = 0;
        if (win32::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr) ||
            win32::GetLastError() == win32::ERROR_INSUFFICIENT_BUFFER) {
            AddDevicePath(path);
        }
    }
    // Reached on every path once the list was created, so the set is released whether or not the
    // path was added.
    win32::SetupDiDestroyDeviceInfoList(set);
    return true;
}

// Linear search of the library's handle map; the first matching entry wins, and an empty string
// means the handle was never filed.
std::string RigClient::PathOf(client::HANDLE handle) const
{
    for (const client::handleMapStruct& entry : mHandleMap) {
        if (entry.handle == handle) {
            return entry.devname;
        }
    }
    return {};
}

void RigClient::Print(const char* callback, uint32_t value)
{
    ++mFired;
    if (mOut != nullptr) {
        std::fprintf(mOut, "    %-28s %u (0x%X)\n", callback, value, value);
    }
}

void RigClient::OnPanelToggle()
{
    ++mFired;
    if (mOut != nullptr) {
        std::fprintf(mOut, "    OnPanelToggle\n");
    }
}

void RigClient::OnBrioListChanged(const protocol::BrioList& list)
{
    ++mFired;
    if (mOut == nullptr) {
        return;
    }
    std::fprintf(mOut, "    OnBrioListChanged           ");
    const char* separator = "";
    for (const protocol::BrioRecord& record : list.mRecords) {
        // Slots with serial 0 are skipped, so the separator only changes once a real record is
        // printed.
        if (record.mSerial != 0) {
            // The name is printed with an explicit length from BrioNameLength, so it need not be
            // NUL-terminated.
            std::fprintf(mOut, "%s%u \"%.*s\"", separator, record.mSerial, int(protocol::BrioNameLength(record)), record.mName);
            separator = ", ";
        }
    }
    // The separator is still "" only if no record printed, e.g. when every serial is 0, and then
    // "(empty)" is written.
    std::fprintf(mOut, "%s\n", *separator == '\0' ? "(empty)" : "");
}

void RigClient::OnDisplayTextW(const client::WCHAR* text)
{
    ++mFired;
    if (mOut != nullptr) {
        // The library hands over UTF-16, which is converted to UTF-8 for the narrow output stream.
        std::fprintf(mOut, "    OnDisplayTextW              \"%s\"\n", win32::Utf8Of(std::u16string_view(text)).c_str());
    }
}

} // namespace rig
