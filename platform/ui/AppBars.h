#pragma once
// The shell's application bars and taskbar: bars register, ask for a band on
// a screen edge, hold one auto-hide slot per edge, and hear of changes
// through their callback message. The work area is the screen less the
// taskbar's band (unless it auto-hides) and less every band a bar holds.

#include "platform/ui/Types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace ui {

class Desktop;

// The request record, laid out as on 64-bit Windows.
struct APPBARDATA {
    uint32_t cbSize = 48;
    uint32_t reserved = 0;
    uint64_t hWnd = 0;
    uint32_t uCallbackMessage = 0;
    uint32_t uEdge = 0;
    RECT rc;
    int64_t lParam = 0;
};
static_assert(sizeof(APPBARDATA) == 48);
static_assert(offsetof(APPBARDATA, hWnd) == 8);
static_assert(offsetof(APPBARDATA, uCallbackMessage) == 16);
static_assert(offsetof(APPBARDATA, uEdge) == 20);
static_assert(offsetof(APPBARDATA, rc) == 24);
static_assert(offsetof(APPBARDATA, lParam) == 40);

inline constexpr DWORD ABM_NEW = 0;
inline constexpr DWORD ABM_REMOVE = 1;
inline constexpr DWORD ABM_QUERYPOS = 2;
inline constexpr DWORD ABM_SETPOS = 3;
inline constexpr DWORD ABM_GETSTATE = 4;
inline constexpr DWORD ABM_GETTASKBARPOS = 5;
inline constexpr DWORD ABM_ACTIVATE = 6;
inline constexpr DWORD ABM_GETAUTOHIDEBAR = 7;
inline constexpr DWORD ABM_SETAUTOHIDEBAR = 8;
inline constexpr DWORD ABM_WINDOWPOSCHANGED = 9;

inline constexpr WPARAM ABN_STATECHANGE = 0;
inline constexpr WPARAM ABN_POSCHANGED = 1;
inline constexpr WPARAM ABN_FULLSCREENAPP = 2;
inline constexpr WPARAM ABN_WINDOWARRANGE = 3;

inline constexpr UINT ABS_AUTOHIDE = 1;
inline constexpr UINT ABS_ALWAYSONTOP = 2;

inline constexpr int32_t ABE_LEFT = 0;
inline constexpr int32_t ABE_TOP = 1;
inline constexpr int32_t ABE_RIGHT = 2;
inline constexpr int32_t ABE_BOTTOM = 3;

struct TaskbarSettings {
    int32_t edge = ABE_BOTTOM;
    // 0: no taskbar.
    LONG thickness = 0;
    bool autoHide = false;
    bool alwaysOnTop = true;
    bool operator==(const TaskbarSettings&) const = default;
};

// The taskbar's own window, as GETAUTOHIDEBAR names it.
inline const HWND kTaskbarWindow = reinterpret_cast<HWND>(uintptr_t(0xFFFE));

// The calling window's request to the shell.
uintptr_t SHAppBarMessage(DWORD message, APPBARDATA* data);

class AppBarShell {
public:
    explicit AppBarShell(Desktop& desktop) : mDesktop(desktop) {}

    uintptr_t Message(DWORD message, APPBARDATA& data);

    // Events a test or the rig raises.
    void SetTaskbar(const TaskbarSettings& settings);
    void FullScreenApp(bool open);
    void ArrangeWindows();

    // A bar's window is gone (destroyed, or its process ended): its
    // registration, band and auto-hide slot go with it, as on ABM_REMOVE.
    // False when the window was no bar.
    bool Forget(HWND hwnd);

    const TaskbarSettings& Taskbar() const { return mTaskbar; }
    RECT WorkArea() const;
    // The taskbar's band on the screen (its auto-hide strip when it hides).
    RECT TaskbarRect() const;
    bool Registered(HWND hwnd) const;
    // The band a bar holds, empty when none.
    RECT Band(HWND hwnd) const;
    HWND AutoHideHolder(int32_t edge) const;

private:
    struct Bar {
        HWND hwnd = nullptr;
        UINT callback = 0;
        bool holdsBand = false;
        int32_t edge = 0;
        RECT band;
        // Order in which bands were taken; a bar keeps its place while it holds one.
        uint64_t bandOrder = 0;
    };

    Bar* Find(HWND hwnd);
    const Bar* Find(HWND hwnd) const;
    // Moves `rect` inward until it meets the bands held on `edge` before the caller's.
    void Adjust(const Bar* caller, int32_t edge, RECT& rect) const;
    void Notify(const Bar* except, WPARAM code, LPARAM param);
    LONG TaskbarBandThickness() const;

    Desktop& mDesktop;
    TaskbarSettings mTaskbar;
    std::vector<Bar> mBars;
    std::array<HWND, 4> mAutoHide{};
    uint64_t mNextOrder = 1;
};

} // namespace ui
