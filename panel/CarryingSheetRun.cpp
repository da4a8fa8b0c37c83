/*
 * Runs a sheet carrying the given extras as the application's main window, runs `prepare` first,
 * and points `running` at it only during the modal run. Any window left over is destroyed before
 * both pointers are cleared.
 */
#include "panel/CarryingSheetRun.h"

#include "panel/PanelIds.h"

namespace panel {

void RunCarryingSheet(mfc::CWinApp& app, SheetExtras extras, CMyPropertySheet*& running,
                      const std::function<void(CMyPropertySheet&)>& prepare)
{
    CMyPropertySheet sheet(kStringVexaCaption, std::move(extras));
    if (prepare) {
        prepare(sheet);
    }
    app.m_pMainWnd = &sheet;
    running = &sheet;
    sheet.DoModal();
    if (sheet.m_hWnd != nullptr) {
        sheet.DestroyWindow();
    }
    app.m_pMainWnd = nullptr;
    running = nullptr;
}

} // namespace panel
