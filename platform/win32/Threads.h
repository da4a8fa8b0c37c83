#pragma once
// Threads that a program creates. A thread runs inside the process that
// created it. In a process given a lock-step (tests, the rig's default run)
// it is a lock-step thread on the virtual clock, unless the machine runs
// concurrently; otherwise it races the machine as on the platform.
// Priorities are recorded; nothing is asked of the host's scheduler.

#include "platform/win32/Types.h"

namespace win32 {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

inline constexpr int32_t THREAD_PRIORITY_NORMAL = 0;
inline constexpr int32_t THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int32_t THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

// Null with ERROR_NOT_ENOUGH_MEMORY when the process refuses new threads
// (UserProcess::RefuseThreads). The handle is waited on and closed as any.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int32_t priority);
int32_t GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Pseudo handles of the caller, valid only in its own calls.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetPriorityClass(HANDLE process);

} // namespace win32
