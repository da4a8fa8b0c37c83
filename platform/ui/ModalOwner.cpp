/*
 * Disables a modal run's owning top-level window and, at the end, re-enables and activates it,
 * returning the focus only to a window that can still take it.
 */
#include "platform/ui/ModalOwner.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/User.h"

namespace ui {

namespace {

// Every window from `hwnd` up is shown and enabled.
bool CanTakeFocus(HWND hwnd)
{
    for (HWND up = hwnd; up != nullptr; up = (GetWindowLongPtr(up, GWL_STYLE) & WS_CHILD) ? GetParent(up) : nullptr) {
        if (!IsWindow(up) || !(GetWindowLongPtr(up, GWL_STYLE) & WS_VISIBLE) || !IsWindowEnabled(up)) {
            return false;
        }
    }
    return true;
}

} // namespace

ModalOwner::ModalOwner(HWND owner)
{
    HWND top = owner;
    // Climbs through child windows to the top-level one; an owner that is not a child is its own
    // top.
    while (top != nullptr && (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD)) {
        top = GetParent(top);
    }
    mTop = top;
    // mDisabled stays false here, so End does nothing when an outer run already holds the window.
    if (top == nullptr || !IsWindowEnabled(top)) {
        return;
    }
    const HWND focus = GetFocus();
    if (focus != nullptr && (focus == top || IsChild(top, focus))) {
        mFocus = focus;
    }
    mDisabled = true;
    EnableWindow(top, FALSE);
}

void ModalOwner::End()
{
    if (!mDisabled) {
        return;
    }
    mDisabled = false;
    if (!IsWindow(mTop)) {
        return;
    }
    EnableWindow(mTop, TRUE);
    if (!IsWindowVisible(mTop)) {
        return;
    }
    SetForegroundWindow(mTop);
    // The saved focus must still lie inside mTop, and it and each parent up to the top must be
    // shown and enabled.
    const bool stillThere = mFocus != nullptr && (mFocus == mTop || IsChild(mTop, mFocus)) && CanTakeFocus(mFocus);
    const HWND next = stillThere ? mFocus : GetNextDlgTabItem(mTop, nullptr, FALSE);
    SetFocus(next != nullptr ? next : mTop);
}

} // namespace ui
