/*
 * Defines the rig's extras program: PanelExtras builds the sheet's extra pages (Brio, then
 * routing) and asks for the mixer, InitInstance runs the sheet modally with them, and
 * PanelExtrasProgram registers the app factory with the panel's carried resources.
 */
#include "rig/PanelExtrasProgram.h"

#include "panel/Brio.h"
#include "panel/CarriedResources.h"
#include "panel/PanelIds.h"
#include "panel/RoutingPage.h"

#include <memory>

namespace rig {

panel::SheetExtras PanelExtras()
{
    panel::SheetExtras extras;
    extras.pages.push_back(std::make_unique<panel::Brio>());
    extras.pages.push_back(std::make_unique<panel::RoutingPage>());
    extras.mixer = true;
    return extras;
}

ui::BOOL PanelExtrasApp::InitInstance()
{
    panel::CMyPropertySheet sheet(panel::kStringVexaCaption, PanelExtras());
    // The sheet is a local, so its pointer is published for the tour only while DoModal runs, and
    // both pointers are cleared once it returns.
    m_pMainWnd = &sheet;
    mSheet = &sheet;
    sheet.DoModal();
    if (sheet.m_hWnd != nullptr) {
        sheet.DestroyWindow();
    }
    m_pMainWnd = nullptr;
    mSheet = nullptr;
    // FALSE ends the application after the modal sheet closes instead of entering a message loop.
    return ui::FALSE;
}

ui::Program PanelExtrasProgram()
{
    return ui::Program{"VexaPanelExtras", [] { return std::make_unique<PanelExtrasApp>(); }, &panel::CarryingResources()};
}

} // namespace rig
