// Construction and the transport over Win32 device handles.
#include "client/TarroWinDriverInterface.h"

#include "platform/win32/DeviceIo.h"
#include "protocol/DeviceCommands.h"

namespace client {

// mOpenMode 0 reaches AttachMainUnit through AddDevicePath, and 0 is not 1, so no panel-attach
// command is sent. With mMainHandle at kNoHandle, IsOpen is false and AddDeviceHandle will accept
// the first main unit.
TarroWinDriverInterface::TarroWinDriverInterface() : mOpenMode(0)
{
    mMainHandle = kNoHandle;
}

TarroWinDriverInterface::~TarroWinDriverInterface()
{
    mHandleMap.clear();
}

int TarroWinDriverInterface::PrepareTransport()
{
    return 0;
}

int TarroWinDriverInterface::OpenDevices(int)
{
    return 0;
}

// Only the main unit counts, so a client with expansion handles filed but no main unit reports not
// open.
bool TarroWinDriverInterface::IsOpen()
{
    return mMainHandle != kNoHandle;
}

bool TarroWinDriverInterface::IsHandleAlive(HANDLE)
{
    return true;
}

// One buffer serves both ways: the driver reads `inLength` bytes from it and may write up to
// `outLength` back into the same bytes. The byte count is stored even when the call fails, and a
// null `replyLength` is allowed.
uint32_t TarroWinDriverInterface::SendCommand(HANDLE handle, uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength,
                                              uint32_t* replyLength)
{
    win32::DWORD returned = 0;
    const win32::BOOL ok =
        win32::DeviceIoControl(handle, protocol::CommandCode(command), buffer, inLength, buffer, outLength, &returned, nullptr);
    if (replyLength != nullptr) {
        *replyLength = returned;
    }
    return ok ? kResultOk : kResultFailed;
}

uint32_t TarroWinDriverInterface::SendCommandMain(uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength,
                                                  uint32_t* replyLength)
{
    return SendCommand(mMainHandle, command, buffer, inLength, outLength, replyLength);
}

// The detach notice has to go out while the handle is still open, and its result is ignored. The
// handle is reset afterwards so IsOpen turns false and IsFiled no longer matches it.
int TarroWinDriverInterface::CloseMainDevice()
{
    if (mAttachMode == 1) {
        uint32_t detached = 0;
        uint32_t replyLength = 0;
        SendCommandMain(protocol::CmdSetPanelAttached, &detached, sizeof detached, 0, &replyLength);
    }
    win32::CloseHandle(mMainHandle);
    mMainHandle = kNoHandle;
    return 0;
}

int TarroWinDriverInterface::CloseDevice(HANDLE handle)
{
    // A main handle takes this route so the detach notice in attach mode 1 is sent.
    if (handle == mMainHandle) {
        return CloseMainDevice();
    }
    for (HANDLE& filed : mBrioHandleList) {
        if (filed == handle) {
            win32::CloseHandle(filed);
            // Emptying the slot lets AddDeviceHandle reuse it for the next expansion unit.
            filed = kNoHandle;
            return 0;
        }
    }
    return int(kResultFailed);
}

bool TarroWinDriverInterface::IsFiled(HANDLE handle) const
{
    // An empty main handle and a free entry hold kNoHandle too.
    if (handle == kNoHandle) {
        return false;
    }
    if (handle == mMainHandle) {
        return true;
    }
    for (HANDLE filed : mBrioHandleList) {
        if (filed == handle) {
            return true;
        }
    }
    return false;
}

void TarroWinDriverInterface::CloseOneHandle(HANDLE handle)
{
    if (handle == kNoHandle) {
        return;
    }
    if (IsFiled(handle)) {
        CloseDevice(handle);
    } else {
        win32::CloseHandle(handle);
    }
}

} // namespace client
