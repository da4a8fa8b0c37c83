/*
 * Keeps the desktop's registry of application bars and the taskbar's settings, answers
 * SHAppBarMessage requests, and derives each bar's band and the work area from them. A bar
 * registers with ABM_NEW and asks for a band with QUERYPOS or SETPOS; Adjust pushes the rectangle
 * inward past the taskbar and every band taken earlier on that edge. A bar may also claim one of
 * four auto-hide slots. Each band change, and each event raised through SetTaskbar, FullScreenApp
 * or ArrangeWindows, is posted to bars through their callback messages.
 */
#include "platform/ui/AppBars.h"

#include "platform/ui/Desktop.h"

#include <algorithm>

namespace ui {

namespace {

// Zero width or height counts as empty, as does an inverted rectangle.
bool Empty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// APPBARDATA carries the window as a 64-bit integer.
HWND ToHwnd(uint64_t value) { return reinterpret_cast<HWND>(uintptr_t(value)); }

} // namespace

AppBarShell& Desktop::AppBars()
{
    // Created on first use, one per desktop.
    if (!mAppBars) {
        mAppBars = std::make_unique<AppBarShell>(*this);
    }
    return *mAppBars;
}

uintptr_t SHAppBarMessage(DWORD message, APPBARDATA* data)
{
    // The size must be exactly that of the 64-bit layout, 48; any other request returns 0 without
    // reaching the shell.
    if (data == nullptr || data->cbSize != sizeof(APPBARDATA)) {
        return 0;
    }
    return CallerDesktop("SHAppBarMessage").AppBars().Message(message, *data);
}

AppBarShell::Bar* AppBarShell::Find(HWND hwnd)
{
    auto found = std::find_if(mBars.begin(), mBars.end(), [hwnd](const Bar& bar) { return bar.hwnd == hwnd; });
    return found == mBars.end() ? nullptr : &*found;
}

const AppBarShell::Bar* AppBarShell::Find(HWND hwnd) const
{
    return const_cast<AppBarShell*>(this)->Find(hwnd);
}

bool AppBarShell::Registered(HWND hwnd) const { return Find(hwnd) != nullptr; }

RECT AppBarShell::Band(HWND hwnd) const
{
    const Bar* bar = Find(hwnd);
    return bar != nullptr && bar->holdsBand ? bar->band : RECT{};
}

HWND AppBarShell::AutoHideHolder(int32_t edge) const
{
    // Edges outside 0 to 3 have no slot and give null.
    return edge >= 0 && edge < 4 ? mAutoHide[size_t(edge)] : nullptr;
}

// An auto-hidden taskbar takes no band from the work area or from bars; a negative thickness
// counts as 0.
LONG AppBarShell::TaskbarBandThickness() const { return mTaskbar.autoHide ? 0 : std::max<LONG>(mTaskbar.thickness, 0); }

RECT AppBarShell::TaskbarRect() const
{
    const LONG w = Desktop::kWidth;
    const LONG h = Desktop::kHeight;
    // Hidden, the taskbar leaves a strip of two pixels.
    const LONG t = mTaskbar.autoHide ? std::min<LONG>(2, mTaskbar.thickness) : mTaskbar.thickness;
    // Example: thickness 40 on ABE_BOTTOM gives {0, h - 40, w, h}; with autoHide it gives {0, h -
    // 2, w, h}. A thickness of 0 or less gives an empty rectangle.
    if (t <= 0) {
        return RECT{};
    }
    switch (mTaskbar.edge) {
    case ABE_LEFT:
        return RECT{0, 0, t, h};
    case ABE_TOP:
        return RECT{0, 0, w, t};
    case ABE_RIGHT:
        return RECT{w - t, 0, w, h};
    // Bottom, and any other edge value.
    default:
        return RECT{0, h - t, w, h};
    }
}

void AppBarShell::Adjust(const Bar* caller, int32_t edge, RECT& rect) const
{
    // The limit is the innermost side of the bands on the edge: the
    // taskbar's first, then those of the bars that took theirs before the caller.
    LONG limit = edge == ABE_LEFT || edge == ABE_TOP ? 0 : edge == ABE_RIGHT ? Desktop::kWidth : Desktop::kHeight;
    const auto take = [&](const RECT& band) {
        switch (edge) {
        case ABE_LEFT:
            limit = std::max(limit, band.right);
            break;
        case ABE_TOP:
            limit = std::max(limit, band.bottom);
            break;
        case ABE_RIGHT:
            limit = std::min(limit, band.left);
            break;
        default:
            limit = std::min(limit, band.top);
            break;
        }
    };
    if (mTaskbar.edge == edge && TaskbarBandThickness() > 0) {
        take(TaskbarRect());
    }
    // With no caller, or a caller that holds no band, the caller ranks after every band on the
    // edge, so all of them count.
    const uint64_t callerOrder = caller != nullptr && caller->holdsBand ? caller->bandOrder : UINT64_MAX;
    for (const Bar& bar : mBars) {
        if (&bar != caller && bar.holdsBand && bar.edge == edge && bar.bandOrder < callerOrder) {
            take(bar.band);
        }
    }
    // Only the side on the edge moves; the size and the other axis are kept. Example: on the left
    // edge, with a taskbar band whose right side is 40 and an earlier bar's band {40, 0, 100, h},
    // a request {0, 0, 50, h} becomes {100, 0, 150, h}.
    const LONG width = rect.Width();
    const LONG height = rect.Height();
    switch (edge) {
    case ABE_LEFT:
        rect.left = limit;
        rect.right = limit + width;
        break;
    case ABE_TOP:
        rect.top = limit;
        rect.bottom = limit + height;
        break;
    case ABE_RIGHT:
        rect.right = limit;
        rect.left = limit - width;
        break;
    default:
        rect.bottom = limit;
        rect.top = limit - height;
        break;
    }
}

void AppBarShell::Notify(const Bar* except, WPARAM code, LPARAM param)
{
    // Copied first: a bar may leave while it is told.
    const std::vector<Bar> bars = mBars;
    for (const Bar& bar : bars) {
        // Bars are matched by window, because except may point to a copy, as it does when called
        // from Forget.
        if (except == nullptr || bar.hwnd != except->hwnd) {
            mDesktop.Post(bar.hwnd, bar.callback, code, param);
        }
    }
}

bool AppBarShell::Forget(HWND hwnd)
{
    // Auto-hide slots are cleared even for a window that is not a registered bar; that call then
    // returns false.
    for (HWND& holder : mAutoHide) {
        if (holder == hwnd) {
            holder = nullptr;
        }
    }
    Bar* bar = Find(hwnd);
    if (bar == nullptr) {
        return false;
    }
    // Copied before the erase, which invalidates bar.
    const Bar gone = *bar;
    mBars.erase(mBars.begin() + (bar - mBars.data()));
    // A bar without a band moved nothing, so no one is told.
    if (gone.holdsBand) {
        Notify(&gone, ABN_POSCHANGED, 0);
    }
    return true;
}

uintptr_t AppBarShell::Message(DWORD message, APPBARDATA& data)
{
    const HWND hwnd = ToHwnd(data.hWnd);
    Bar* bar = Find(hwnd);
    const int32_t edge = int32_t(data.uEdge);
    switch (message) {
    case ABM_NEW: {
        // Fails for a window already registered or unknown to the desktop; a new bar starts with
        // no band.
        if (bar != nullptr || mDesktop.Find(hwnd) == nullptr) {
            return 0;
        }
        Bar added;
        added.hwnd = hwnd;
        added.callback = data.uCallbackMessage;
        mBars.push_back(added);
        return 1;
    }
    case ABM_REMOVE:
        return bar != nullptr && Forget(hwnd) ? 1 : 0;
    case ABM_QUERYPOS:
    case ABM_SETPOS: {
        if (bar == nullptr) {
            return 0;
        }
        // A bad edge or an empty rectangle means holding no band; for SETPOS that releases any
        // band the bar held.
        const bool holds = edge >= 0 && edge < 4 && !(data.rc.right <= data.rc.left || data.rc.bottom <= data.rc.top);
        if (holds) {
            Adjust(bar, edge, data.rc);
        }
        // QUERYPOS returns the adjusted rectangle in data.rc and stores nothing.
        if (message == ABM_QUERYPOS) {
            return 1;
        }
        // Worked out before the bar is updated: a change in holding, edge or rectangle.
        const bool changed = bar->holdsBand != holds || (holds && (bar->edge != edge || !(bar->band == data.rc)));
        // Only a newly taken band gets a new order, so a bar that moves its band keeps its place
        // ahead of later bars.
        if (holds && !bar->holdsBand) {
            bar->bandOrder = mNextOrder++;
        }
        bar->holdsBand = holds;
        bar->edge = holds ? edge : 0;
        bar->band = holds ? data.rc : RECT{};
        if (changed) {
            // Never back to the sender: its answer would be another SETPOS.
            Notify(bar, ABN_POSCHANGED, 0);
        }
        return 1;
    }
    case ABM_GETSTATE:
        return (mTaskbar.autoHide ? ABS_AUTOHIDE : 0) | (mTaskbar.alwaysOnTop ? ABS_ALWAYSONTOP : 0);
    case ABM_GETTASKBARPOS:
        data.uEdge = uint32_t(mTaskbar.edge);
        data.rc = TaskbarRect();
        // data.rc is filled either way; with no taskbar it is empty and the answer is 0.
        return mTaskbar.thickness > 0 ? 1 : 0;
    case ABM_ACTIVATE:
    case ABM_WINDOWPOSCHANGED:
        return 1;
    case ABM_GETAUTOHIDEBAR:
        // The holder's window, or null for an invalid or unclaimed edge.
        return reinterpret_cast<uintptr_t>(AutoHideHolder(edge));
    case ABM_SETAUTOHIDEBAR: {
        if (edge < 0 || edge >= 4) {
            return 0;
        }
        HWND& holder = mAutoHide[size_t(edge)];
        // A nonzero lParam claims the slot and fails only when another window holds it. A zero
        // lParam releases the slot, and only its holder can do so. The caller need not be a
        // registered bar.
        if (data.lParam != 0) {
            if (holder != nullptr && holder != hwnd) {
                return 0;
            }
            holder = hwnd;
            return 1;
        }
        if (holder != hwnd) {
            return 0;
        }
        holder = nullptr;
        return 1;
    }
    default:
        return 0;
    }
}

RECT AppBarShell::WorkArea() const
{
    RECT area{0, 0, Desktop::kWidth, Desktop::kHeight};
    const auto cut = [&area](int32_t edge, const RECT& band) {
        switch (edge) {
        case ABE_LEFT:
            area.left = std::max(area.left, band.right);
            break;
        case ABE_TOP:
            area.top = std::max(area.top, band.bottom);
            break;
        case ABE_RIGHT:
            area.right = std::min(area.right, band.left);
            break;
        default:
            area.bottom = std::min(area.bottom, band.top);
            break;
        }
    };
    // Each cut keeps the innermost value, so overlapping bands on one edge do not shrink the area
    // twice.
    if (TaskbarBandThickness() > 0) {
        cut(mTaskbar.edge, TaskbarRect());
    }
    for (const Bar& bar : mBars) {
        if (bar.holdsBand && !Empty(bar.band)) {
            cut(bar.edge, bar.band);
        }
    }
    return area;
}

void AppBarShell::SetTaskbar(const TaskbarSettings& settings)
{
    // The band before the change, used to decide whether bars must hear ABN_POSCHANGED.
    const RECT oldBand = TaskbarBandThickness() > 0 ? TaskbarRect() : RECT{};
    const int32_t oldEdge = mTaskbar.edge;
    // The taskbar gives up only a slot it holds itself on its old edge; a bar's claim stays.
    if (mTaskbar.autoHide && mAutoHide[size_t(oldEdge & 3)] == kTaskbarWindow) {
        mAutoHide[size_t(oldEdge & 3)] = nullptr;
    }
    mTaskbar = settings;
    // The edge is kept in 0 to 3, so the slot index below stays in range.
    mTaskbar.edge = settings.edge & 3;
    // A slot already held by a bar is left to that bar.
    if (mTaskbar.autoHide && mAutoHide[size_t(mTaskbar.edge)] == nullptr) {
        mAutoHide[size_t(mTaskbar.edge)] = kTaskbarWindow;
    }
    const RECT newBand = TaskbarBandThickness() > 0 ? TaskbarRect() : RECT{};
    // Every bar hears ABN_STATECHANGE. ABN_POSCHANGED follows only when the taskbar's band
    // differs, for instance when autoHide turns on and the band becomes empty.
    Notify(nullptr, ABN_STATECHANGE, 0);
    if (!(oldBand == newBand)) {
        Notify(nullptr, ABN_POSCHANGED, 0);
    }
}

// lParam is 1 when a full-screen window opens and 0 when it closes.
void AppBarShell::FullScreenApp(bool open) { Notify(nullptr, ABN_FULLSCREENAPP, open ? 1 : 0); }

void AppBarShell::ArrangeWindows()
{
    // The arrangement's start (lParam 1) and its end (lParam 0) are posted back to back.
    Notify(nullptr, ABN_WINDOWARRANGE, 1);
    Notify(nullptr, ABN_WINDOWARRANGE, 0);
}

} // namespace ui
