#include "platform/ui/PredefinedClasses.h"

namespace ui {

std::vector<WindowClass> PredefinedClasses()
{
    std::vector<WindowClass> classes;
    for (const char* name : {"STATIC", "BUTTON", "EDIT", "COMBOBOX", "msctls_trackbar32", "msctls_updown32",
                             "SysTabControl32", "tooltips_class32", "#32770"}) {
        WindowClass windowClass;
        windowClass.name = name;
        classes.push_back(windowClass);
    }
    return classes;
}

} // namespace ui
