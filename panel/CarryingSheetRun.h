#pragma once
// A program whose main window is the panel's sheet carrying extra pages:
// the sheet made, prepared, run modally and destroyed.

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/WinApp.h"

#include <functional>

namespace panel {

// `running` points to the sheet while it runs; `prepare` runs before the
// modal run, with the sheet made but not yet shown.
void RunCarryingSheet(mfc::CWinApp& app, SheetExtras extras, CMyPropertySheet*& running,
                      const std::function<void(CMyPropertySheet&)>& prepare = {});

} // namespace panel
