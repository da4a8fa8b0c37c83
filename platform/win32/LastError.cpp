#include "platform/win32/LastError.h"

namespace win32 {

namespace {
// Each thread has its own last error, starting at ERROR_SUCCESS, so one thread's failure never
// shows in another's GetLastError.
thread_local DWORD tLastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return tLastError;
}

void SetLastError(DWORD error)
{
    tLastError = error;
}

DWORD ErrorFromStatus(kernel::NTSTATUS status)
{
    using namespace kernel;
    // Several statuses map to the same error (for example, both a missing device and a missing
    // name give ERROR_FILE_NOT_FOUND). Any status not listed here, success codes included, becomes
    // ERROR_GEN_FAILURE.
    switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_TIMEOUT: return WAIT_TIMEOUT;
    case STATUS_BUFFER_OVERFLOW: return ERROR_MORE_DATA;
    case STATUS_NO_MORE_ENTRIES: return ERROR_NO_MORE_ITEMS;
    case STATUS_DEVICE_BUSY: return ERROR_BUSY;
    case STATUS_INVALID_DEVICE_REQUEST:
    case STATUS_NOT_IMPLEMENTED: return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_HANDLE:
    case STATUS_OBJECT_TYPE_MISMATCH: return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING: return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_READY: return ERROR_NOT_READY;
    case STATUS_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_DEVICE_REMOVED: return ERROR_DEVICE_REMOVED;
    default: return ERROR_GEN_FAILURE;
    }
}

} // namespace win32
