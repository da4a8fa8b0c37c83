/*
 * Creates program threads as ThreadRecords owned by the process's thread table, running each as a
 * lock-step thread or a free-running one. RunThread binds the thread-local id and record before
 * the start routine runs. That lets the current-thread pseudo handle and TakeThreadEnd find the
 * record. The exit code and done flag are stored when the routine returns or unwinds, and
 * GetExitCodeThread reads them. Created threads and threads that first ask for their id draw ids
 * from one shared counter.
 */
#include "platform/win32/Threads.h"

#include "platform/win32/Caller.h"
#include "platform/win32/LastError.h"
#include "platform/win32/ProcessThreads.h"
#include "platform/win32/ThreadEnd.h"
#include "platform/win32/UserProcess.h"

#include <optional>
#include <string>
#include <unistd.h>

namespace win32 {

namespace {

// Ids start at 0x100 and step by 4, so they are multiples of four and not 0, which tThreadId uses
// to mean no id yet.
std::atomic<DWORD> gNextThreadId{0x100};
thread_local DWORD tThreadId = 0;
// Null on threads not started by CreateThread. There TakeThreadEnd is false and the current-thread
// pseudo handle finds no record.
thread_local ThreadRecord* tRecord = nullptr;

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(intptr_t(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(intptr_t(-2));

DWORD NewThreadId()
{
    return gNextThreadId.fetch_add(4);
}

void RunThread(UserProcess* process, ThreadRecord* record, LPTHREAD_START_ROUTINE start, void* parameter)
{
    tThreadId = record->mId;
    tRecord = record;
    // The host thread id is only known once the thread runs, so a priority set before it started
    // is applied here.
    record->mOsThread.store(gettid());
    if (record->mPriority.load() != THREAD_PRIORITY_NORMAL && process->AppliesOsPriorities()) {
        process->NoteOsPriority(ApplyOsPriority(pthread_self(), gettid(), record->mPriority.load()));
    }
    DWORD exitCode = 0;
    {
        UserThread inside(*process);
        try {
            exitCode = start(parameter);
        } catch (const ExitWithModule& exit) {
            exitCode = exit.mExitCode;
            process->Modules().Free(exit.mModule);
        } catch (const ThreadEnded&) {
            // The code stays 0 because the routine never returned. The record is marked done
            // before the exception goes on to the thread's runner.
            record->mExitCode.store(exitCode);
            // Stored after the exit code, so a reader that sees done also sees the code.
            record->mDone.store(true, std::memory_order_release);
            throw;
        }
    }
    record->mExitCode.store(exitCode);
    record->mDone.store(true, std::memory_order_release);
}

// The current-thread pseudo handle resolves to the caller's own record. Other handles are looked
// up in the caller's process, giving null when there is none.
ThreadRecord* RecordOf(HANDLE thread)
{
    if (thread == kCurrentThread) {
        return tRecord;
    }
    UserProcess* process = CurrentUserProcess();
    return process == nullptr ? nullptr : process->Threads().Find(thread);
}

} // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* threadId)
{
    UserProcess& process = CallerProcess("CreateThread");
    if (start == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Checked before a record is made, so a refused call leaves no record and uses no id.
    if (process.TakeThreadRefusal()) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto owned = std::make_unique<ThreadRecord>();
    ThreadRecord* record = owned.get();
    record->mId = NewThreadId();
    UserProcess* inProcess = &process;
    if (LockStep* lockStep = process.ThreadLockStep()) {
        record->mLockStep = lockStep;
        // Added before the thread starts, so waits and priority calls find the handle even if the
        // thread runs first.
        process.Threads().Add(std::move(owned));
        lockStep->Start("thread " + std::to_string(record->mId) + " of process " + std::to_string(process.Id()),
                        [inProcess, record, start, parameter] { RunThread(inProcess, record, start, parameter); });
    } else {
        // Outside lock-step, ThreadEnded is caught at the top of the thread. In lock-step it
        // propagates out of RunThread to the LockStep.
        process.Threads().Add(std::move(owned), [inProcess, record, start, parameter] {
            try {
                RunThread(inProcess, record, start, parameter);
            } catch (const ThreadEnded&) {
                // Its process ended under it.
            }
        });
    }
    if (threadId != nullptr) {
        *threadId = record->mId;
    }
    // The handle is the record pointer itself.
    return record;
}

BOOL SetThreadPriority(HANDLE thread, int32_t priority)
{
    ThreadRecord* record = RecordOf(thread);
    if (record == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    record->mPriority.store(priority);
    // At the OS too, for a process that applies priorities: now, and again
    // once the thread runs, for the nice value needs its id.
    UserProcess* process = CurrentUserProcess();
    if (process != nullptr && process->AppliesOsPriorities()) {
        if (const std::optional<OsPriority> applied = process->Threads().ApplyAtOs(*record)) {
            process->NoteOsPriority(*applied);
        }
    }
    return TRUE;
}

int32_t GetThreadPriority(HANDLE thread)
{
    ThreadRecord* record = RecordOf(thread);
    return record == nullptr ? THREAD_PRIORITY_NORMAL : record->mPriority.load();
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    ThreadRecord* record = RecordOf(thread);
    if (record == nullptr || exitCode == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    // STILL_ACTIVE while it runs.
    *exitCode = record->mDone.load() ? record->mExitCode.load() : 259;
    return TRUE;
}

HANDLE GetCurrentThread()
{
    return kCurrentThread;
}

HANDLE GetCurrentProcess()
{
    return kCurrentProcess;
}

DWORD GetCurrentThreadId()
{
    // A thread not made by CreateThread gets an id on its first call, from the same counter as
    // created threads.
    if (tThreadId == 0) {
        tThreadId = NewThreadId();
    }
    return tThreadId;
}

DWORD GetCurrentProcessId()
{
    return CallerProcess("GetCurrentProcessId").Id();
}

DWORD GetPriorityClass(HANDLE)
{
    // Every process reports the normal class; the handle is not looked at.
    return NORMAL_PRIORITY_CLASS;
}

bool TakeThreadEnd()
{
    // True at most once per created thread, since the first true answer sets the flag.
    if (tRecord == nullptr || tRecord->mEndTaken) {
        return false;
    }
    tRecord->mEndTaken = true;
    return true;
}

} // namespace win32
