/*
 * Maps the device calls onto the caller's transport. CreateFile turns a user device path into a
 * kernel link and opens it, and DeviceIoControl passes the buffers through synchronously.
 * CloseHandle tries the thread table, then the user objects, then the kernel. Every failure sets
 * the last error.
 */
#include "platform/win32/DeviceIo.h"

#include "platform/win32/Caller.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/LastError.h"
#include "platform/win32/UserProcess.h"

namespace win32 {

namespace {

HANDLE Open(const char* call, const std::u16string& path, DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    // The transport is fetched first, so a call from outside a process stops before any parameter
    // check.
    Transport& transport = CallerTransport(call);
    if (creationDisposition != OPEN_EXISTING || templateFile != nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) {
        FailWith(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    const std::optional<std::u16string> link = LinkOf(path);
    if (!link) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    kernel::HANDLE handle = 0;
    const kernel::NTSTATUS status = transport.Open(*link, &handle);
    if (!kernel::NT_SUCCESS(status)) {
        Fail(status);
        return INVALID_HANDLE_VALUE;
    }
    return UserHandle(handle);
}

} // namespace

HANDLE CreateFileW(const WCHAR* fileName, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile)
{
    if (fileName == nullptr) {
        // This call is made only so that a caller outside a process is stopped.
        CallerTransport("CreateFileW");
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return Open("CreateFileW", fileName, creationDisposition, flagsAndAttributes, templateFile);
}

HANDLE CreateFileA(const char* fileName, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile)
{
    if (fileName == nullptr) {
        CallerTransport("CreateFileA");
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Widen maps each byte to the code unit of the same value.
    return Open("CreateFileA", Widen(fileName), creationDisposition, flagsAndAttributes, templateFile);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer, DWORD outBufferSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped)
{
    Transport& transport = CallerTransport("DeviceIoControl");
    // bytesReturned is zeroed first, so every early failure reports 0 bytes.
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    if (overlapped != nullptr) {
        return FailWith(ERROR_NOT_SUPPORTED);
    }
    // A length without a buffer is a bad user address, refused before the kernel sees it.
    if ((inBuffer == nullptr && inBufferSize != 0) || (outBuffer == nullptr && outBufferSize != 0)) {
        return FailWith(ERROR_NOACCESS);
    }
    uint32_t returned = 0;
    const kernel::NTSTATUS status =
        transport.DeviceControl(KernelHandle(device), ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, &returned);
    // The count is written even on failure, so ERROR_MORE_DATA reports the bytes that fit.
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    return kernel::NT_SUCCESS(status) ? TRUE : Fail(status);
}

BOOL CloseHandle(HANDLE object)
{
    // The handle tables are tried in order. A value found in an earlier table never reaches a
    // later one or the kernel.
    if (UserProcess* process = CurrentUserProcess(); process != nullptr && process->Threads().Close(object)) {
        return TRUE;
    }
    if (UserProcess* process = CurrentUserProcess(); process != nullptr && process->GetUserObjects() != nullptr &&
                                                     process->GetUserObjects()->Close(object)) {
        return TRUE;
    }
    const kernel::NTSTATUS status = CallerTransport("CloseHandle").Close(KernelHandle(object));
    return kernel::NT_SUCCESS(status) ? TRUE : Fail(status);
}

} // namespace win32
