#pragma once
// A program of the tests whose sheet is the panel's, made with the carried
// pages and windows a test asks for.

#include "panel/CMyPropertySheet.h"
#include "panel/PanelSheetRun.h"
#include "platform/mfc/WinApp.h"

#include <functional>
#include <memory>
#include <utility>

namespace paneltest {

// The Brio page's tab in a sheet that carries it.
inline constexpr int kBrioTab = 3;

class CarryingApp : public mfc::CWinApp {
public:
    explicit CarryingApp(std::function<panel::SheetExtras()> extras) : mExtras(std::move(extras)) {}
    ui::BOOL InitInstance() override
    {
        panel::RunPanelSheet(*this, mExtras(), mSheet);
        return ui::FALSE;
    }
    panel::CMyPropertySheet* mSheet = nullptr;

private:
    std::function<panel::SheetExtras()> mExtras;
};

inline ui::Program CarryingProgram(const char* name, const ui::ResourceModule* resources,
                                   std::function<panel::SheetExtras()> extras)
{
    return ui::Program{name, [extras] { return std::make_unique<CarryingApp>(extras); }, resources};
}

} // namespace paneltest
