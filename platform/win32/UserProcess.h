#pragma once
// A user-mode program of the machine. The code of the program runs "in" it:
// each thread that makes user-mode calls enters the process first (Run, or a
// UserThread for the life of a thread body), and the calls reach the kernel
// through the process's transport. A process is 64-bit unless made 32-bit.
//
// Exit (or destruction) ends the process as the platform does: the threads it
// created end at their next call, the kernel closes every handle left (the
// drivers see cleanup and close), no notification reaches it any more and its
// libraries are dropped unloaded. The process ends before the machine it runs on.

#include "platform/win32/DebugOutput.h"
#include "platform/win32/DeviceNotifications.h"
#include "platform/win32/OsPriority.h"
#include "platform/win32/ProcessModules.h"
#include "platform/win32/ProcessThreads.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"
#include "platform/win32/SetupApiFaults.h"
#include "platform/win32/Transport.h"

#include <memory>
#include <mutex>
#include <vector>
#include <utility>

namespace kernel {
class Kernel;
class Process;
} // namespace kernel

namespace win32 {

// Objects of a process that live outside the kernel (the desktop's named
// mutexes): CloseHandle offers a handle to them first.
class UserObjects {
public:
    virtual ~UserObjects() = default;
    // True when the handle was one of them and is closed now.
    virtual bool Close(void* handle) = 0;
};

class UserProcess {
public:
    enum class Width : uint8_t { Bits64, Bits32 };

    UserProcess(kernel::Kernel& kernel, Width width = Width::Bits64);
    explicit UserProcess(std::unique_ptr<Transport> transport);
    ~UserProcess();
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    uint32_t Id() const { return mTransport->ProcessId(); }
    bool Is32Bit() const { return mTransport->Is32Bit(); }
    Transport& GetTransport() const { return *mTransport; }
    // The kernel's side, for a process on the in-process transport (else nullptr).
    kernel::Process* KernelProcess() const;

    // The process's debug output, its notification recipients and
    // registrations, and the enumeration failures a test injects.
    DebugOutputSink& DebugOutput() { return mDebugOutput; }
    DeviceNotifications& Notifications() { return mNotifications; }
    SetupApiFaults& SetupFaults() { return mSetupFaults; }
    RegistryFaults& RegistryFaultsOf() { return mRegistryFaults; }

    // Runs `body` on the calling thread inside this process.
    template <typename Body>
    decltype(auto) Run(Body&& body);

    void Exit();

    // The machine's clock (timeGetTime) and, for lock-step threads, the
    // lock-step that runs them; a process without one runs free threads, and
    // so does every process of a concurrent machine unless its program
    // counts on the turns (KeepLockStep).
    void SetClock(sim::VirtualClock* clock) { mClock = clock; }
    sim::VirtualClock* Clock() const { return mClock; }
    void SetLockStep(LockStep* lockStep) { mLockStep = lockStep; }
    void KeepLockStep() { mKeepsLockStep = true; }
    // The lock-step the threads it creates run in; nullptr: free threads.
    LockStep* ThreadLockStep() const;

    // Free-running threads get the priorities set on them at the OS too; the
    // outcome of the latest such priority is kept.
    void ApplyOsPriorities(bool apply) { mApplyOsPriorities = apply; }
    bool AppliesOsPriorities() const { return mApplyOsPriorities; }
    void NoteOsPriority(OsPriority applied) { mOsPriority.store(applied); }
    OsPriority LastOsPriority() const { return mOsPriority.load(); }

    ProcessThreads& Threads() { return mThreads; }
    ProcessModules& Modules() { return mModules; }
    // The next `count` CreateThread calls fail.
    void RefuseThreads(uint32_t count) { mRefusedThreads = count; }
    bool TakeThreadRefusal();

    void RecordShellRequest(ShellRequest request);
    std::vector<ShellRequest> ShellRequests() const;

    void SetUserObjects(UserObjects* objects) { mObjects = objects; }
    UserObjects* GetUserObjects() const { return mObjects; }
    // The desktop a program process runs on carries out its shell requests.
    void SetDesktopShell(DesktopShell* shell) { mDesktopShell = shell; }
    DesktopShell* GetDesktopShell() const { return mDesktopShell; }

private:
    friend class UserThread;
    std::unique_ptr<Transport> mTransport;
    DebugOutputSink mDebugOutput;
    DeviceNotifications mNotifications;
    SetupApiFaults mSetupFaults;
    RegistryFaults mRegistryFaults;
    UserObjects* mObjects = nullptr;
    DesktopShell* mDesktopShell = nullptr;
    sim::VirtualClock* mClock = nullptr;
    LockStep* mLockStep = nullptr;
    bool mKeepsLockStep = false;
    std::atomic<uint32_t> mRefusedThreads{0};
    std::atomic<bool> mApplyOsPriorities{false};
    std::atomic<OsPriority> mOsPriority{OsPriority::Recorded};
    mutable std::mutex mShellLock;
    std::vector<ShellRequest> mShellRequests;
    ProcessModules mModules;
    // Last: its threads are joined before the rest goes.
    ProcessThreads mThreads;
};

// The calling thread is inside `process` while this lives (nests).
class UserThread {
public:
    explicit UserThread(UserProcess& process);
    ~UserThread();
    UserThread(const UserThread&) = delete;
    UserThread& operator=(const UserThread&) = delete;

private:
    UserProcess* mPrevious;
};

// The process the calling thread is in; nullptr outside every process.
UserProcess* CurrentUserProcess();

template <typename Body>
decltype(auto) UserProcess::Run(Body&& body)
{
    UserThread inside(*this);
    return std::forward<Body>(body)();
}

} // namespace win32
