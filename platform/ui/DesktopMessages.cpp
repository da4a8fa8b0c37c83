// Sending, posting and taking messages, and the default handling of them.
#include "platform/ui/Desktop.h"

#include "platform/ui/Messages.h"
#include "platform/ui/NonClient.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ui {

// Every message is stamped with the current tick count and cursor position, not the values at
// dispatch time.
MSG Desktop::MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) const
{
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = TickCount();
    msg.pt = mCursor;
    return msg;
}

LRESULT Desktop::Dispatch(Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DispatchWith(window.proc, window, message, wParam, lParam);
}

// The dispatching count brackets the call, and FreeIfDone runs only after it drops. A null proc
// falls back to DefWindowProc.
LRESULT Desktop::DispatchWith(WNDPROC proc, Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++window.dispatching;
    const LRESULT result = proc != nullptr ? proc(window.handle, message, wParam, lParam)
                                           : DefWindowProc(window.handle, message, wParam, lParam);
    --window.dispatching;
    FreeIfDone(window);
    return result;
}

// For an unknown handle, proc is called directly with no counting or freeing. With no proc the
// result is 0.
LRESULT Desktop::CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
    }
    return DispatchWith(proc, *window, message, wParam, lParam);
}

// The emptiness check is repeated on each pass, so sends queued during a dispatch are delivered in
// the same call. done is set whether the window was found or not.
void Desktop::DeliverSent(ThreadQueue& queue)
{
    while (!queue.sent.empty()) {
        std::shared_ptr<SentMessage> sent = queue.sent.front();
        queue.sent.pop_front();
        Window* window = Find(sent->hwnd);
        if (window == nullptr) {
            sent->failed = true;
        } else {
            sent->result = Dispatch(*window, sent->message, sent->wParam, sent->lParam);
        }
        sent->done = true;
    }
}

// Waits forever; any failure reads as 0.
LRESULT Desktop::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::optional<LRESULT> result = SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, win32::INFINITE);
    return result.value_or(0);
}

std::optional<LRESULT> Desktop::SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                                   UINT milliseconds)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    const uint32_t self = win32::LockStep::CurrentId();
    // A UI thread sending to its own window calls the procedure directly, without queuing.
    if (window->thread == self && CurrentProcess() != nullptr) {
        return Dispatch(*window, message, wParam, lParam);
    }
    ThreadQueue* target = Queue(window->thread);
    if (target == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    // With SMTO_ABORTIFHUNG, a hung target fails at once and nothing is queued.
    if ((flags & SMTO_ABORTIFHUNG) && target->hung) {
        win32::SetLastError(ERROR_TIMEOUT);
        return std::nullopt;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    target->sent.push_back(sent);
    ThreadQueue& own = CallerQueue("SendMessage");
    std::optional<sim::Cycles> deadline;
    if (milliseconds != win32::INFINITE) {
        deadline = Clock().Now() + sim::CyclesFromMilliseconds(milliseconds);
    }
    // Without SMTO_BLOCK, sends arriving at the caller's own queue also wake it.
    const bool block = (flags & SMTO_BLOCK) != 0;
    for (;;) {
        // Wait returns false only when the deadline passed without the condition holding.
        const bool woke = mLockStep.Wait([&] { return sent->done || (!block && !own.sent.empty()); }, deadline);
        if (sent->done) {
            if (sent->failed) {
                win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return std::nullopt;
            }
            return sent->result;
        }
        if (!woke) {
            // Timed out: the message stays queued; its answer is dropped.
            win32::SetLastError(ERROR_TIMEOUT);
            return std::nullopt;
        }
        // A thread waiting for its answer still handles sends to its own windows.
        DeliverSent(own);
    }
}

// A send from the driver: it settles first, then runs up to 10000 virtual ms more. The result
// stays 0 when the window is missing, the send failed, or no answer came in time.
LRESULT Desktop::Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(hwnd);
    ThreadQueue* target = window == nullptr ? nullptr : Queue(window->thread);
    if (target == nullptr) {
        return 0;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    target->sent.push_back(sent);
    mLockStep.Settle();
    if (!sent->done) {
        mLockStep.RunUntil([&] { return sent->done; }, sim::CyclesFromMilliseconds(10000));
    }
    return sent->result;
}

// Unlike PostMessage, this sets no last error and takes no null handle.
bool Desktop::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(hwnd);
    ThreadQueue* target = window == nullptr ? nullptr : Queue(window->thread);
    if (target == nullptr) {
        return false;
    }
    target->posted.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return true;
}

BOOL Desktop::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadQueue* target = nullptr;
    // A null handle posts a thread message to the caller's own queue.
    if (hwnd == nullptr) {
        target = &CallerQueue("PostMessage");
    } else if (Window* window = Find(hwnd)) {
        target = Queue(window->thread);
    }
    if (target == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    target->posted.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

// Quitting is a flag, not a queued message, so a second call only replaces the code.
void Desktop::PostQuitMessage(int code)
{
    ThreadQueue& queue = CallerQueue("PostQuitMessage");
    queue.quit = true;
    queue.quitCode = code;
}

// A depth-first walk that takes the first window on the thread needing a paint. A hidden or
// destroyed window hides its whole subtree. Other threads' windows are still walked, because their
// children may belong to this thread.
Window* Desktop::PaintPending(uint32_t thread) const
{
    // Parents before their children, top-level windows in z-order.
    std::vector<Window*> pending(mTopLevel.begin(), mTopLevel.end());
    // Reversed so the topmost window pops first. For example, tops [A, B] become the stack [B, A]
    // and A is checked first.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        Window* window = pending.back();
        pending.pop_back();
        if (window->destroyed || !window->Visible()) {
            continue;
        }
        if (window->thread == thread && window->invalid) {
            return window;
        }
        // Children are pushed last to first, so the first child is popped next.
        for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
            pending.push_back(*child);
        }
    }
    return nullptr;
}

// Checks the same sources TakeNextMessage draws from, plus sends, so a wait ends exactly when
// there is something to take or deliver.
bool Desktop::HasInput(const ThreadQueue& queue) const
{
    return !queue.sent.empty() || !queue.posted.empty() || queue.quit || !queue.timersDue.empty() ||
           PaintPending(queue.thread) != nullptr;
}

bool Desktop::TakeMessage(ThreadQueue& queue, MSG& msg, bool remove)
{
    if (!TakeNextMessage(queue, msg, remove)) {
        return false;
    }
    // Only a removed message updates messagePos; a peek leaves it as it was.
    if (remove) {
        queue.messagePos = msg.pt;
    }
    return true;
}

// Order of preference: posted messages, then quit, then paint, then timers. Sends are handled by
// DeliverSent before this is called.
bool Desktop::TakeNextMessage(ThreadQueue& queue, MSG& msg, bool remove)
{
    if (!queue.posted.empty()) {
        msg = queue.posted.front();
        if (remove) {
            queue.posted.pop_front();
        }
        return true;
    }
    if (queue.quit) {
        msg = MakeMessage(nullptr, WM_QUIT, WPARAM(queue.quitCode), 0);
        if (remove) {
            queue.quit = false;
        }
        return true;
    }
    // Paints and timer ticks are made only when no posted message waits.
    if (Window* window = PaintPending(queue.thread)) {
        // A paint is never removed from a queue; it repeats until the window's invalid flag is
        // cleared.
        msg = MakeMessage(window->handle, WM_PAINT, 0, 0);
        return true;
    }
    if (!queue.timersDue.empty()) {
        const auto [hwnd, id] = queue.timersDue.front();
        TIMERPROC proc = nullptr;
        if (auto timer = mTimers.find({hwnd, id}); timer != mTimers.end()) {
            proc = timer->second.proc;
        }
        // lParam carries the timer's procedure, or 0 if the timer is gone or has none.
        msg = MakeMessage(hwnd, WM_TIMER, id, reinterpret_cast<LPARAM>(proc));
        if (remove) {
            queue.timersDue.erase(queue.timersDue.begin());
        }
        return true;
    }
    return false;
}

BOOL Desktop::GetMessage(MSG& msg)
{
    ThreadQueue& queue = CallerQueue("GetMessage");
    for (;;) {
        DeliverSent(queue);
        if (TakeMessage(queue, msg, true)) {
            // Taking WM_QUIT clears the quit flag and yields FALSE, so a message loop ends.
            return msg.message == WM_QUIT ? FALSE : TRUE;
        }
        // Waits with no deadline, then delivers sends before looking again.
        mLockStep.Wait([&] { return HasInput(queue); }, std::nullopt);
    }
}

BOOL Desktop::PeekMessage(MSG& msg, UINT remove)
{
    ThreadQueue& queue = CallerQueue("PeekMessage");
    DeliverSent(queue);
    return TakeMessage(queue, msg, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

void Desktop::WaitMessage()
{
    ThreadQueue& queue = CallerQueue("WaitMessage");
    mLockStep.Wait([&] { return HasInput(queue); }, std::nullopt);
}

bool Desktop::WaitMessageFor(uint32_t milliseconds)
{
    // The name given is the one reported if the caller has no queue.
    ThreadQueue& queue = CallerQueue("MsgWaitForMultipleObjects");
    return mLockStep.Wait([&] { return HasInput(queue); }, Clock().Now() + sim::CyclesFromMilliseconds(milliseconds));
}

LRESULT Desktop::DispatchMessage(const MSG& msg)
{
    // A timer with a procedure calls it directly with the current tick count. No window is looked
    // up, so this happens even if the window is gone.
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, TickCount());
        return 0;
    }
    Window* window = Find(msg.hwnd);
    if (window == nullptr) {
        return 0;
    }
    const HWND hwnd = msg.hwnd;
    const LRESULT result = Dispatch(*window, msg.message, msg.wParam, msg.lParam);
    if (msg.message == WM_PAINT) {
        // A paint handler that did not validate still gets no second paint.
        if (Window* painted = Find(hwnd)) {
            painted->invalid = false;
            painted->erase = false;
        }
    }
    return result;
}

UINT Desktop::RegisterWindowMessage(const char* name)
{
    if (name == nullptr || *name == '\0') {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = name;
    // Names are lowercased first, so "Foo" and "FOO" share one id.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto found = mRegisteredMessages.find(key);
    if (found != mRegisteredMessages.end()) {
        return found->second;
    }
    // Ids run on from kFirstRegisteredMessage in registration order: the first name gets it, the
    // second the next value. Entries are never removed, so ids are never reused.
    const UINT id = kFirstRegisteredMessage + UINT(mRegisteredMessages.size());
    mRegisteredMessages.emplace(key, id);
    return id;
}

LRESULT Desktop::DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        // A null lParam sets empty text. Each change is logged with its clock time and repaints
        // the window with erase.
        window->text = lParam == 0 ? "" : reinterpret_cast<const char*>(lParam);
        window->textHistory.push_back({window->text, Clock().Now()});
        window->invalid = true;
        window->erase = true;
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0) {
            return 0;
        }
        // wParam is the buffer size including the terminator. For example, "Hello" with wParam 4
        // copies "Hel" plus a NUL and returns 3.
        const size_t length = std::min<size_t>(window->text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), window->text.data(), length);
        reinterpret_cast<char*>(lParam)[length] = '\0';
        return LRESULT(length);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(window->text.size());
    case WM_PAINT:
        window->invalid = false;
        window->erase = false;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        window->font = reinterpret_cast<HANDLE>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window->font);
    case WM_SETICON: {
        // wParam 1 selects slot 1, and any other value slot 0. The previous icon is returned.
        const size_t which = wParam == 1 ? 1 : 0;
        HICON previous = window->icons[which];
        window->icons[which] = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SYSCOMMAND:
        // The low four bits are masked off, so SC_MOVE | HTCAPTION still counts as a move.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessage(hwnd, WM_CLOSE, 0, 0);
        } else if ((wParam & 0xFFF0) == SC_RESTORE) {
            ShowWindow(hwnd, SW_RESTORE);
        } else if ((wParam & 0xFFF0) == SC_MOVE || (wParam & 0xFFF0) == SC_SIZE) {
            MoveSizeLoop(hwnd, wParam);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        // The close box closes, the caption moves a top-level window, a
        // sizing border sizes it.
        if (wParam == WPARAM(HTCLOSE)) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        } else if (window->parent == nullptr && wParam == WPARAM(HTCAPTION)) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | WPARAM(HTCAPTION), lParam);
        } else if (window->parent == nullptr && wParam >= WPARAM(HTLEFT) && wParam <= WPARAM(HTBOTTOMRIGHT)) {
            // The hit-test code's distance from HTLEFT becomes the distance from WMSZ_LEFT. HTLEFT
            // gives WMSZ_LEFT, and the next code gives the next edge.
            SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - WPARAM(HTLEFT) + WMSZ_LEFT), lParam);
        }
        return 0;
    case WM_RBUTTONUP: {
        const POINT at = mCursor;
        // The menu opens at the current cursor, packed as two 16-bit words.
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(WORD(at.x), WORD(at.y)));
        return 0;
    }
    case WM_CONTEXTMENU:
        // A child that does not answer passes the request to its parent.
        if (window->parent != nullptr) {
            // Each parent's default handling does the same, so an unanswered request climbs to the
            // top-level window.
            SendMessage(window->parent->handle, WM_CONTEXTMENU, wParam, lParam);
        }
        return 0;
    case WM_NCHITTEST:
        // The words are read as signed 16-bit values, so negative screen coordinates survive.
        return DefaultHitTest(*this, *window, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))});
    case WM_SETCURSOR:
        // The parent decides first; else the class cursor.
        if (window->parent != nullptr && SendMessage(window->parent->handle, WM_SETCURSOR, wParam, lParam) != 0) {
            return TRUE;
        }
        // Looked up again, because the parent's handler may have destroyed this window. The chosen
        // class cursor is recorded in mRecords.
        if (Window* alive = Find(hwnd); alive != nullptr && alive->windowClass->cursor != nullptr) {
            mRecords.cursor = alive->windowClass->cursor;
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

} // namespace ui
