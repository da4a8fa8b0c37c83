#pragma once
// The desktop of one machine: a 1280 x 800 screen, the programs installed on
// the machine and the processes running them, every process's windows in
// z-order, the message queues of their UI threads, timers, focus, foreground,
// keys and cursor, registered messages, and the desktop services (named
// mutexes, the shell, device notifications). UI threads are real threads run
// in lock-step on the virtual clock: the desktop's state is touched only by
// the one thread that runs, or by the driver while none runs.

#include "platform/kernel/Guid.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/ui/DrawRecord.h"
#include "platform/ui/Program.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/MachineFiles.h"
#include "platform/win32/UserProcess.h"
#include "sim/VirtualClock.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kernel {
class Kernel;
}

namespace ui {

class AppBarShell;
class Desktop;
class GdiTable;
struct SystemSettings;
class NamedMutexes;
struct ResourceModule;

struct WindowClass {
    std::string name;
    WNDPROC proc = nullptr;
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    // 0 for the system's predefined classes.
    uint32_t process = 0;
};

// A message sent across threads, answered by the target's thread.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool failed = false;
    // What lParam points into, for a message nobody waits for.
    std::shared_ptr<std::vector<uint32_t>> storage;
};

struct ThreadQueue {
    uint32_t thread = 0;
    ProgramProcess* process = nullptr;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<MSG> posted;
    // Timers that fired and wait for their WM_TIMER, in firing order.
    std::vector<std::pair<HWND, uintptr_t>> timersDue;
    bool quit = false;
    int quitCode = 0;
    // A test marked the thread as not answering.
    bool hung = false;
    // The cursor's position when the last message was taken.
    POINT messagePos{};
};

// A process running a program on the desktop.
class ProgramProcess : private win32::UserObjects, private win32::DesktopShell {
public:
    ProgramProcess(Desktop& desktop, kernel::Kernel& kernel, std::string path, std::vector<std::string> arguments);

    uint32_t Id() const { return mUser.Id(); }
    const std::string& Path() const { return mPath; }
    const std::vector<std::string>& Arguments() const { return mArguments; }
    win32::UserProcess& User() { return mUser; }
    App* GetApp() const { return mApp.get(); }
    // The program's module, shared by its instances as its load address is.
    HINSTANCE Instance() const;
    const ResourceModule* Resources() const { return mResources; }
    Desktop& GetDesktop() const { return mDesktop; }
    bool Ended() const { return mEnded; }
    int ExitCode() const { return mExitCode; }
    uint32_t Thread() const { return mThread; }
    // Resource libraries the process loaded; they stay until it ends.
    const std::vector<std::shared_ptr<const ResourceModule>>& ResourceLibraries() const { return mLibraries; }
    void AddResourceLibrary(std::shared_ptr<const ResourceModule> library) { mLibraries.push_back(std::move(library)); }

private:
    friend class Desktop;
    bool Close(void* handle) override;
    intptr_t CarryOut(const win32::ShellRequest& request) override;

    Desktop& mDesktop;
    win32::UserProcess mUser;
    std::string mPath;
    std::vector<std::string> mArguments;
    std::unique_ptr<App> mApp;
    const ResourceModule* mResources = nullptr;
    std::vector<std::shared_ptr<const ResourceModule>> mLibraries;
    uint32_t mThread = 0;
    bool mEnded = false;
    int mExitCode = 0;
};

class Desktop {
public:
    static constexpr LONG kWidth = 1280;
    static constexpr LONG kHeight = 800;

    Desktop(win32::LockStep& lockStep, kernel::Kernel& kernel, win32::MachineFiles& files);
    // Ends every process still running.
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    win32::LockStep& LockStep() const { return mLockStep; }
    sim::VirtualClock& Clock() const { return mLockStep.Clock(); }
    win32::MachineFiles& Files() const { return mFiles; }

    // Programs. A program file names a program compiled into the build.
    void RegisterProgram(Program program);
    static std::string ProgramFileContents(const std::string& programName);
    // The process's id, or 0 (no such file, or not a program) with the last
    // error. The arguments reach the program as given.
    uint32_t StartProgram(const std::string& path, std::vector<std::string> arguments);
    ProgramProcess* Process(uint32_t processId) const;
    bool Running(uint32_t processId) const;
    // Every process, running or ended, in start order.
    std::vector<ProgramProcess*> Processes() const;
    // Ends a running process as the platform does when it is killed.
    void EndProcess(uint32_t processId);

    // Driving: until every UI thread waits with an empty queue; for virtual
    // time; until a condition holds (false when the time ran out).
    void Settle();
    void RunFor(uint32_t milliseconds);
    bool RunUntil(const std::function<bool()>& done, uint32_t milliseconds);

    // From the driver: a send to a window, answered once its thread has run
    // (0 when the window is gone); a post.
    LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The process's UI thread stops answering (for abort-if-hung).
    void SetHung(uint32_t processId, bool hung);

    // A device change posted for a window (it only queues): the window gets
    // WM_DEVICECHANGE with the record on its own thread, and every top-level
    // window the nodes-changed message, as the platform broadcasts.
    void QueueDeviceChange(HWND hwnd, DWORD event, const DEV_BROADCAST_HDR& record);

    DesktopRecords& Records() { return mRecords; }
    NamedMutexes& Mutexes() { return *mMutexes; }
    GdiTable& Gdi() { return *mGdi; }
    // The shell's app bars and taskbar, and the system settings.
    AppBarShell& AppBars();
    SystemSettings& Settings();
    // Drawing objects a process holds now.
    size_t GdiObjects(uint32_t processId) const;
    // What the window's last paint drew (nullptr before its first).
    const std::vector<DrawRecord>* LastPaint(HWND hwnd) const;
    // Everything drawn onto a top-level window's picture since its own last
    // paint began, children's paints included, in order.
    const std::vector<DrawRecord>* PictureLog(HWND top) const;
    // Delivers the paints due, then writes the window's picture as PNG
    // (a new file, then renamed); false for a hidden or missing window.
    bool WritePicture(HWND hwnd, const std::filesystem::path& folder, const std::string& name);
    // The whole screen as PNG: background, taskbar, the visible top-level
    // windows in z-order.
    bool WriteDesktopPicture(const std::filesystem::path& folder, const std::string& name);

    // Windows, for tests and the window system's calls.
    Window* Find(HWND hwnd) const;
    std::vector<HWND> TopLevelWindows() const;
    HWND Focus() const { return mFocus; }
    HWND Capture() const { return mCapture; }
    void SetCapture(HWND hwnd) { mCapture = hwnd; }
    // The window the mouse reaches at a screen point: the topmost visible,
    // enabled window there, a child only inside its ancestors' client areas,
    // through windows that answer WM_NCHITTEST with HTTRANSPARENT.
    HWND WindowFromPoint(POINT point);
    void SetCursorPos(POINT point) { mCursor = point; }
    std::string& Clipboard() { return mClipboard; }
    HWND Foreground() const { return mForeground; }
    POINT Cursor() const { return mCursor; }
    bool ShiftDown() const { return mShift; }
    bool ControlDown() const { return mControl; }
    void SetKeys(bool shift, bool control)
    {
        mShift = shift;
        mControl = control;
    }

    // --- The window system, called on UI threads through the user calls. ---
    ThreadQueue* Queue(uint32_t thread) const;
    ThreadQueue& CallerQueue(const char* call) const;

    bool RegisterClass(const WNDCLASS& windowClass, uint32_t process);
    HWND CreateWindow(DWORD exStyle, const char* className, const char* text, DWORD style, int32_t x, int32_t y,
                      int32_t width, int32_t height, HWND parent, HMENU menu, void* createParam);
    BOOL DestroyWindow(HWND hwnd);
    LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // nullopt: the call failed (the last error says why).
    std::optional<LRESULT> SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                              UINT milliseconds);
    BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PostQuitMessage(int code);
    BOOL GetMessage(MSG& msg);
    BOOL PeekMessage(MSG& msg, UINT remove);
    // Hands the turn back until a message arrives for the calling thread
    // (or, with a time-out, until it passes; false then).
    void WaitMessage();
    bool WaitMessageFor(uint32_t milliseconds);
    LRESULT DispatchMessage(const MSG& msg);
    LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    UINT RegisterWindowMessage(const char* name);

    BOOL ShowWindow(HWND hwnd, int32_t command);
    BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
    BOOL EnableWindow(HWND hwnd, BOOL enable);
    HWND SetFocus(HWND hwnd);
    BOOL SetForegroundWindow(HWND hwnd);
    BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
    RECT ClientRect(const Window& window) const;
    // The window's rectangle on the screen, and its client area's.
    RECT ScreenRect(const Window& window) const;
    RECT ClientScreenRect(const Window& window) const;

    uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT milliseconds, TIMERPROC proc);
    BOOL KillTimer(HWND hwnd, uintptr_t id);
    DWORD TickCount() const;
    // The tick count from now on counts on from this value (it wraps as the
    // platform's does, after 49.7 days).
    void SetTickCount(DWORD milliseconds) { mTickOffset = milliseconds - DWORD(Clock().Now() * sim::kNanosecondsPerCycle / 1000000); }

private:
    struct Timer {
        HWND hwnd = nullptr;
        uintptr_t id = 0;
        uint32_t thread = 0;
        sim::Cycles period = 0;
        TIMERPROC proc = nullptr;
        sim::VirtualClock::EventId event = 0;
    };
    // A window as a recipient of its process's device notifications.
    class WindowRecipient : public win32::NotificationRecipient {
    public:
        WindowRecipient(Desktop& desktop, HWND hwnd) : mDesktop(desktop), mHwnd(hwnd) {}
        void Post(DWORD event, const DEV_BROADCAST_HDR& record) override { mDesktop.QueueDeviceChange(mHwnd, event, record); }

    private:
        Desktop& mDesktop;
        HWND mHwnd;
    };

    void RunProcess(ProgramProcess* process, const Program* program);
    // Frees what an ended process held.
    void Release(ProgramProcess& process);
    LRESULT Dispatch(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DispatchWith(WNDPROC proc, Window& window, UINT message, WPARAM wParam, LPARAM lParam);
    void DeliverSent(ThreadQueue& queue);
    // The next message; a removed one's position becomes the thread's message position.
    bool TakeMessage(ThreadQueue& queue, MSG& msg, bool remove);
    bool TakeNextMessage(ThreadQueue& queue, MSG& msg, bool remove);
    bool HasInput(const ThreadQueue& queue) const;
    Window* PaintPending(uint32_t thread) const;
    void DestroyTree(Window& window);
    void FreeIfDone(Window& window);
    void FreeWindow(Window* window);
    // Moves the focus away before `window` or an ancestor of it stops being
    // able to hold it.
    void MoveFocusFrom(Window& window);
    void MoveForegroundFrom(Window& window);
    bool IsAncestorOrSelf(const Window& ancestor, const Window* window) const;
    void ScheduleTimer(std::pair<HWND, uintptr_t> key, sim::Cycles when);
    void KillTimersOf(HWND hwnd);
    void AddRecipient(Window& window);
    void RemoveRecipient(Window& window);
    MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) const;
    // The system's modal move or size loop, as the next drag script says.
    void MoveSizeLoop(HWND hwnd, WPARAM command);
    // Dispatches the calling thread's messages for virtual time.
    void PumpFor(ThreadQueue& queue, uint32_t milliseconds);

    win32::LockStep& mLockStep;
    kernel::Kernel& mKernel;
    win32::MachineFiles& mFiles;
    std::map<std::string, Program> mPrograms;
    std::vector<std::unique_ptr<ProgramProcess>> mProcesses;
    std::map<uint32_t, std::unique_ptr<ThreadQueue>> mQueues;
    std::vector<WindowClass> mSystemClasses;
    std::vector<std::unique_ptr<WindowClass>> mClasses;
    std::map<uintptr_t, std::unique_ptr<Window>> mWindows;
    uintptr_t mNextWindow = 0x10000;
    // Top-level windows, topmost first.
    std::vector<Window*> mTopLevel;
    std::map<std::string, UINT> mRegisteredMessages;
    std::map<std::pair<HWND, uintptr_t>, Timer> mTimers;
    uintptr_t mNextThreadTimer = 0x7000;
    std::map<HWND, std::unique_ptr<WindowRecipient>> mRecipients;
    HWND mFocus = nullptr;
    HWND mCapture = nullptr;
    std::string mClipboard;
    HWND mForeground = nullptr;
    POINT mCursor{kWidth / 2, kHeight / 2};
    bool mShift = false;
    bool mControl = false;
    DWORD mTickOffset = 0;
    DesktopRecords mRecords;
    std::unique_ptr<NamedMutexes> mMutexes;
    std::unique_ptr<GdiTable> mGdi;
    std::unique_ptr<AppBarShell> mAppBars;
    std::unique_ptr<SystemSettings> mSettings;
};

// The desktop and process of the calling UI thread; the call's name stops a
// program that calls from elsewhere.
Desktop& CallerDesktop(const char* call);
ProgramProcess& CallerProcess(const char* call);
// nullptr on a thread that is no UI thread.
ProgramProcess* CurrentProcess();

} // namespace ui
