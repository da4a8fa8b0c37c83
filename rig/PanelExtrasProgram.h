#pragma once
// A program of the rig's own (not a deliverable): the panel's sheet carrying
// the pages the panel does not construct, on the panel's resources with
// their templates.

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/Program.h"

namespace rig {

inline constexpr const char* kPanelExtrasFileName = "VexaPanelExtras.exe";

// The pages and windows its sheet carries, in the sheet's order.
panel::SheetExtras PanelExtras();

class PanelExtrasApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override;
    // The running sheet, for the tour that drives it.
    panel::CMyPropertySheet* Sheet() const { return mSheet; }

private:
    panel::CMyPropertySheet* mSheet = nullptr;
};

ui::Program PanelExtrasProgram();

} // namespace rig
