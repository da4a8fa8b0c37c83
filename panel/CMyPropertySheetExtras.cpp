// The pages and windows the panel does not construct by default, as a sheet
// that was given them carries them.
#include "panel/CMyPropertySheet.h"

namespace panel {

void CMyPropertySheet::AddCarriedPages()
{
    for (const std::unique_ptr<CMyPropertyPage>& page : mCarriedPages) {
        AddPage(page.get());
    }
}

void CMyPropertySheet::TellCarriedPresent(bool present)
{
    for (const std::unique_ptr<CMyPropertyPage>& page : mCarriedPages) {
        page->OnDevicePresent(present);
    }
}

// Windows carried beside the pages are made here, once the sheet is up.
void CMyPropertySheet::OpenCarriedWindows() {}

} // namespace panel
