#pragma once
// The owner of a modal run (a held message box, a modal dialog): its
// top-level window is disabled for the run and, when the run ends, enabled
// and activated again with the focus back on the window that had it, as the
// dialog manager keeps it across a deactivation.

#include "platform/ui/Types.h"

namespace ui {

class ModalOwner {
public:
    // Disables the owner's top-level window unless it is disabled already
    // (an outer run holds it then, and gives the focus back itself).
    explicit ModalOwner(HWND owner);
    ~ModalOwner() { End(); }
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

    HWND Top() const { return mTop; }
    // Enables and activates the window again; the focus goes back to the
    // window that had it if it can still take it, else to the first tab stop.
    void End();

private:
    HWND mTop = nullptr;
    HWND mFocus = nullptr;
    bool mDisabled = false;
};

} // namespace ui
