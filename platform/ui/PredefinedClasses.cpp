/*
 * Builds the built-in window classes as a fresh list on each call: one WindowClass per name and
 * procedure pair, in table order, with every other field left at its default.
 */
#include "platform/ui/PredefinedClasses.h"

#include "platform/ui/controls/ControlSupport.h"

namespace ui {

std::vector<WindowClass> PredefinedClasses()
{
    const std::pair<const char*, WNDPROC> procs[] = {
        {"STATIC", StaticProc},
        {"BUTTON", ButtonProc},
        {"EDIT", EditProc},
        {"COMBOBOX", ComboProc},
        {"msctls_trackbar32", SliderProc},
        {"msctls_updown32", UpDownProc},
        {"SysTabControl32", TabProc},
        {"tooltips_class32", TooltipProc},
        {"#32770", DialogProc},
    };
    std::vector<WindowClass> classes;
    for (const auto& [name, proc] : procs) {
        WindowClass windowClass;
        windowClass.name = name;
        windowClass.proc = proc;
        classes.push_back(windowClass);
    }
    return classes;
}

} // namespace ui
