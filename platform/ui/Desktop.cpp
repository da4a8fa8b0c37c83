/*
 * Runs installed programs as processes on the desktop and tears them down. StartProgram reads a
 * program file and matches the name it holds against the registered programs. It then creates a
 * ProgramProcess, starts its UI thread in lock-step and gives that thread a message queue. On that
 * thread, RunProcess records the process in a thread-local so CallerProcess and CallerDesktop can
 * find it, and drives the App through InitInstance, Run and ExitInstance. However the thread ends,
 * Release frees the process's windows, timers, classes, mutexes and drawing objects, and fails the
 * sends still queued to it.
 */
#include "platform/ui/Desktop.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/GdiTable.h"
#include "platform/ui/Messages.h"
#include "platform/ui/NamedMutexes.h"
#include "platform/ui/PredefinedClasses.h"
#include "platform/ui/ShellPrograms.h"
#include "platform/ui/SystemSettings.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {
// Set by RunProcess when a UI thread starts and cleared when it ends, so on the driver's thread it
// stays nullptr.
thread_local ProgramProcess* tProcess = nullptr;
constexpr const char* kProgramMark = "vexa-program ";
} // namespace

ProgramProcess* CurrentProcess()
{
    return tProcess;
}

// Any caller that is not a running program's UI thread stops the whole run, with the call's name
// in the message.
ProgramProcess& CallerProcess(const char* call)
{
    if (tProcess == nullptr) {
        std::fprintf(stderr, "ui: %s called on a thread that is no UI thread of a desktop\n", call);
        std::abort();
    }
    return *tProcess;
}

Desktop& CallerDesktop(const char* call)
{
    return CallerProcess(call).GetDesktop();
}

ProgramProcess::ProgramProcess(Desktop& desktop, kernel::Kernel& kernel, std::string path, std::vector<std::string> arguments)
    : mDesktop(desktop), mUser(kernel), mPath(std::move(path)), mArguments(std::move(arguments))
{
    mUser.SetUserObjects(this);
    mUser.SetDesktopShell(this);
}

// Without a resource module the handle is computed from the process id alone. For example, id 3
// gives 0x400000 + 0x30000 = 0x430000, the same value on every call.
HINSTANCE ProgramProcess::Instance() const
{
    if (mResources != nullptr) {
        return reinterpret_cast<HINSTANCE>(const_cast<ResourceModule*>(mResources));
    }
    return reinterpret_cast<HINSTANCE>(uintptr_t(0x400000) + (uintptr_t(Id()) << 16));
}

// Handles closed through the user process go to the desktop's named mutexes, keyed by this
// process's id.
bool ProgramProcess::Close(void* handle)
{
    return mDesktop.Mutexes().Close(Id(), handle);
}

// The request is copied field by field, with this process's id added so the shell knows who asked.
intptr_t ProgramProcess::CarryOut(const win32::ShellRequest& request)
{
    return CarryOutShellRequest(*this, ShellRequest{request.mOperation, request.mFile, request.mParameters,
                                                    request.mDirectory, request.mShow, Id()});
}

Desktop::Desktop(win32::LockStep& lockStep, kernel::Kernel& kernel, win32::MachineFiles& files)
    : mLockStep(lockStep), mKernel(kernel), mFiles(files), mMutexes(std::make_unique<NamedMutexes>()),
      mGdi(std::make_unique<GdiTable>())
{
    mSystemClasses = PredefinedClasses();
}

Desktop::~Desktop()
{
    for (auto& process : mProcesses) {
        if (!process->mEnded) {
            mLockStep.End(process->mThread);
        }
    }
}

// The name is copied before the move empties program. A second registration under the same name
// replaces the first.
void Desktop::RegisterProgram(Program program)
{
    std::string name = program.name;
    mPrograms[name] = std::move(program);
}

// For example, "demo" gives the mark followed by "demo" and a newline, which StartProgram reads
// back as the name "demo".
std::string Desktop::ProgramFileContents(const std::string& programName)
{
    return kProgramMark + programName + "\n";
}

uint32_t Desktop::StartProgram(const std::string& path, std::vector<std::string> arguments)
{
    std::string contents;
    if (!mFiles.Read(path, contents)) {
        win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::string mark = kProgramMark;
    const Program* program = nullptr;
    // rfind from position 0 only matches at the start, so this tests that the file begins with the
    // mark.
    if (contents.rfind(mark, 0) == 0) {
        std::string name = contents.substr(mark.size());
        // Trailing newlines and carriage returns are stripped, so a file ending in "\r\n" still
        // names the program exactly.
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
            name.pop_back();
        }
        auto found = mPrograms.find(name);
        if (found != mPrograms.end()) {
            program = &found->second;
        }
    }
    if (program == nullptr) {
        win32::SetLastError(193); // ERROR_BAD_EXE_FORMAT
        return 0;
    }
    // The process is owned by mProcesses before its thread starts, and the lambda keeps raw
    // pointers to it and to the map entry for the program.
    auto owned = std::make_unique<ProgramProcess>(*this, mKernel, path, std::move(arguments));
    ProgramProcess* process = owned.get();
    process->mResources = program->resources;
    mProcesses.push_back(std::move(owned));
    process->mThread = mLockStep.Start(path, [this, process, program] { RunProcess(process, program); });
    auto queue = std::make_unique<ThreadQueue>();
    queue->thread = process->mThread;
    queue->process = process;
    // The queue is keyed by the thread id that Start returned, the same id CallerQueue later looks
    // up.
    mQueues[process->mThread] = std::move(queue);
    return process->Id();
}

// The guard is declared after inside, so it is destroyed first: Release runs while the user thread
// object still exists.
void Desktop::RunProcess(ProgramProcess* process, const Program* program)
{
    tProcess = process;
    win32::UserThread inside(process->mUser);
    // However the thread ends (its program returns, or the process is
    // ended), the process frees what it held.
    struct Ending {
        Desktop& desktop;
        ProgramProcess& process;
        ~Ending()
        {
            desktop.Release(process);
            tProcess = nullptr;
        }
    } ending{*this, *process};
    // A program with no startUp, or one whose startUp returns nothing, ends at once with exit code
    // 1.
    process->mApp = program->startUp ? program->startUp() : nullptr;
    if (process->mApp == nullptr) {
        process->mExitCode = 1;
        return;
    }
    if (process->mApp->InitInstance()) {
        process->mExitCode = process->mApp->Run();
    }
    // ExitInstance always has the last word. Its result overwrites Run's, and it also runs when
    // InitInstance fails and Run is skipped.
    process->mExitCode = process->mApp->ExitInstance();
}

void Desktop::Release(ProgramProcess& process)
{
    // The windows are gathered once, so every following pass works on the same set.
    std::vector<Window*> owned;
    for (auto& [id, window] : mWindows) {
        if (window->process == &process) {
            owned.push_back(window.get());
        }
    }
    for (Window* window : owned) {
        if (mFocus == window->handle) {
            mFocus = nullptr;
        }
        if (mForeground == window->handle) {
            mForeground = nullptr;
        }
        KillTimersOf(window->handle);
    }
    // Any timer still tied to the process's thread is cancelled on the clock as well, including
    // ones the per-window pass did not reach.
    for (auto it = mTimers.begin(); it != mTimers.end();) {
        if (it->second.thread == process.mThread) {
            Clock().Cancel(it->second.event);
            it = mTimers.erase(it);
        } else {
            ++it;
        }
    }
    for (Window* window : owned) {
        window->destroyed = true;
        window->dispatching = 0;
    }
    for (Window* window : owned) {
        FreeWindow(window);
    }
    mClasses.erase(std::remove_if(mClasses.begin(), mClasses.end(),
                                  [&](const auto& windowClass) { return windowClass->process == process.Id(); }),
                   mClasses.end());
    mMutexes->CloseAllOf(process.Id());
    mGdi->ReleaseProcess(process.Id());
    // Sends still queued to this thread are marked done and failed. A sender waiting in
    // SendMessageTimeout then returns nullopt with ERROR_INVALID_WINDOW_HANDLE instead of waiting
    // on.
    if (auto queue = mQueues.find(process.mThread); queue != mQueues.end()) {
        for (auto& sent : queue->second->sent) {
            sent->done = true;
            sent->failed = true;
        }
        mQueues.erase(queue);
    }
    process.mApp.reset();
    process.mEnded = true;
    // The user process exits last, after everything the desktop held for it is gone.
    process.mUser.Exit();
}

// A linear search in start order. Ended processes stay in the list, so they are still found.
ProgramProcess* Desktop::Process(uint32_t processId) const
{
    for (auto& process : mProcesses) {
        if (process->Id() == processId) {
            return process.get();
        }
    }
    return nullptr;
}

bool Desktop::Running(uint32_t processId) const
{
    ProgramProcess* process = Process(processId);
    return process != nullptr && !process->mEnded;
}

std::vector<ProgramProcess*> Desktop::Processes() const
{
    std::vector<ProgramProcess*> all;
    for (auto& process : mProcesses) {
        all.push_back(process.get());
    }
    return all;
}

// Unknown or already ended processes are ignored.
void Desktop::EndProcess(uint32_t processId)
{
    ProgramProcess* process = Process(processId);
    if (process != nullptr && !process->mEnded) {
        mLockStep.End(process->mThread);
    }
}

void Desktop::Settle()
{
    mLockStep.Settle();
}

void Desktop::RunFor(uint32_t milliseconds)
{
    mLockStep.RunFor(sim::CyclesFromMilliseconds(milliseconds));
}

bool Desktop::RunUntil(const std::function<bool()>& done, uint32_t milliseconds)
{
    return mLockStep.RunUntil(done, sim::CyclesFromMilliseconds(milliseconds));
}

ThreadQueue* Desktop::Queue(uint32_t thread) const
{
    auto found = mQueues.find(thread);
    return found == mQueues.end() ? nullptr : found->second.get();
}

// Stops the run if the calling thread has no queue, or if its process belongs to another desktop.
ThreadQueue& Desktop::CallerQueue(const char* call) const
{
    ProgramProcess& process = CallerProcess(call);
    ThreadQueue* queue = Queue(win32::LockStep::CurrentId());
    if (queue == nullptr || &process.GetDesktop() != this) {
        std::fprintf(stderr, "ui: %s called on a thread without a message queue\n", call);
        std::abort();
    }
    return *queue;
}

// An unknown process, or one whose queue is gone, is ignored.
void Desktop::SetHung(uint32_t processId, bool hung)
{
    if (ProgramProcess* process = Process(processId)) {
        if (ThreadQueue* queue = Queue(process->mThread)) {
            queue->hung = hung;
        }
    }
}

size_t Desktop::GdiObjects(uint32_t processId) const
{
    return mGdi->LiveObjects(processId);
}

const std::vector<DrawRecord>* Desktop::LastPaint(HWND hwnd) const
{
    return mGdi->LastPaint(hwnd);
}

const std::vector<DrawRecord>* Desktop::PictureLog(HWND top) const
{
    Picture* picture = mGdi->ExistingPicture(top);
    return picture == nullptr ? nullptr : &picture->log;
}

// Clock cycles become nanoseconds and then whole milliseconds, truncated to 32 bits before the
// offset is added, so the sum wraps. For example, SetTickCount(1000) at 500 ms stores 500; at 700
// ms this returns 1200.
DWORD Desktop::TickCount() const
{
    return DWORD(Clock().Now() * sim::kNanosecondsPerCycle / 1000000) + mTickOffset;
}

} // namespace ui
