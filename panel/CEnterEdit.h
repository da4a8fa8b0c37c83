#pragma once
// A digits-only edit that tells its parent when an entry is complete (Enter
// or focus loss) and moves the focus on Tab instead of inserting it. Typed
// characters are filtered; a paste is not.

#include "platform/mfc/Controls.h"

namespace panel {

class CEnterEdit : public mfc::CEdit {
public:
    CEnterEdit();

    ui::LRESULT SendToControl(ui::UINT message, ui::WPARAM wParam = 0, ui::LPARAM lParam = 0);
    void FocusNext();
    void FocusPrevious();

private:
    void SendEditComplete();
    ui::LRESULT OnChar(ui::WPARAM character);
};

} // namespace panel
