/*
 * Defines NTSTATUS as a signed 32-bit integer and the named codes returned across the kernel
 * boundary; success means any non-negative value.
 */
#pragma once
// NT status codes at the kernel boundary. Values are the platform's well-known
// ones so that logs and replies read the same as on the real system.

#include <cstdint>

namespace kernel {

using NTSTATUS = int32_t;

// Only the sign decides: STATUS_PENDING (0x103) and STATUS_OBJECT_NAME_EXISTS (0x40000000) count
// as success, while every code with the top bit set counts as failure, warnings such as
// STATUS_BUFFER_OVERFLOW included.
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_EXISTS = 0x40000000;
// Literals above 0x7FFFFFFF are unsigned, so codes with the top bit set go through int32_t(...) to
// wrap to the negative value NTSTATUS holds; 0x80000005 becomes -2147483643.
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = int32_t(0x80000005);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = int32_t(0x80000011);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = int32_t(0x8000001A);
// From here on the top two bits are both set, which is what IsError in the user request path
// treats as an error, unlike the 0x8... codes above.
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = int32_t(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = int32_t(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = int32_t(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = int32_t(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = int32_t(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = int32_t(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = int32_t(0xC0000016);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = int32_t(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = int32_t(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = int32_t(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = int32_t(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = int32_t(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = int32_t(0xC0000035);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = int32_t(0xC0000056);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = int32_t(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_READY = int32_t(0xC00000A3);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = int32_t(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = int32_t(0xC0000120);
inline constexpr NTSTATUS STATUS_CANNOT_DELETE = int32_t(0xC0000121);
inline constexpr NTSTATUS STATUS_KEY_DELETED = int32_t(0xC000017C);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = int32_t(0xC00002B6);

} // namespace kernel
