// Device-interface notifications for windows: every window is a recipient of
// its process's notifications; a change posted to it is delivered on the
// window's own thread.
#include "platform/ui/Desktop.h"

#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstring>

namespace ui {

// The notifications keep only a raw pointer to the recipient, while mRecipients owns it under the
// window's handle. The window must already have a process.
void Desktop::AddRecipient(Window& window)
{
    auto recipient = std::make_unique<WindowRecipient>(*this, window.handle);
    window.process->User().Notifications().AddRecipient(window.handle, recipient.get());
    mRecipients[window.handle] = std::move(recipient);
}

// The recipient is unregistered before it is destroyed. A window without a process only loses its
// map entry.
void Desktop::RemoveRecipient(Window& window)
{
    if (window.process != nullptr) {
        window.process->User().Notifications().RemoveRecipient(window.handle);
    }
    mRecipients.erase(window.handle);
}

void Desktop::QueueDeviceChange(HWND hwnd, DWORD event, const DEV_BROADCAST_HDR& record)
{
    // A change for a missing window, or one whose thread has no queue, is dropped silently.
    Window* window = Find(hwnd);
    ThreadQueue* queue = window == nullptr ? nullptr : Queue(window->thread);
    if (queue == nullptr) {
        return;
    }
    // At least the header is copied, rounded up to whole 32-bit words. For example, a dbch_size of
    // 30 gives 8 words (32 bytes) with 30 bytes copied. The shared storage keeps lParam valid
    // after this call returns.
    const size_t size = std::max<size_t>(record.dbch_size, sizeof record);
    auto storage = std::make_shared<std::vector<uint32_t>>((size + 3) / 4, 0);
    std::memcpy(storage->data(), &record, size);
    auto change = std::make_shared<SentMessage>();
    change->hwnd = hwnd;
    change->message = WM_DEVICECHANGE;
    change->wParam = event;
    change->lParam = reinterpret_cast<LPARAM>(storage->data());
    change->storage = storage;
    queue->sent.push_back(change);
    // The broadcast that follows every change; one per window while it waits.
    for (Window* top : mTopLevel) {
        ThreadQueue* topQueue = top->destroyed ? nullptr : Queue(top->thread);
        if (topQueue == nullptr) {
            continue;
        }
        // Only one nodes-changed message per top-level window is queued until it is delivered.
        // Repeated changes add none.
        const bool waiting = std::any_of(topQueue->sent.begin(), topQueue->sent.end(), [top](const auto& sent) {
            return sent->hwnd == top->handle && sent->message == WM_DEVICECHANGE && sent->wParam == DBT_DEVNODES_CHANGED;
        });
        if (!waiting) {
            auto nodes = std::make_shared<SentMessage>();
            nodes->hwnd = top->handle;
            nodes->message = WM_DEVICECHANGE;
            nodes->wParam = DBT_DEVNODES_CHANGED;
            topQueue->sent.push_back(nodes);
        }
    }
    mLockStep.Clock().Notify();
}

} // namespace ui
