// The pages and windows the panel does not construct by default, as a sheet
// that was given them carries them.
#include "panel/CMyPropertySheet.h"

#include "panel/Brio.h"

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
    if (mMixer != nullptr) {
        mMixer->OnDevicePresent(present);
    }
}

// A carried Brio page shows the list as the driver now holds it: after a
// move its rows follow the new order, so the names sent next stay with
// their units.
void CMyPropertySheet::OnBrioListChanged(const protocol::BrioList& list)
{
    for (const std::unique_ptr<CMyPropertyPage>& page : mCarriedPages) {
        if (auto* brio = dynamic_cast<Brio*>(page.get())) {
            brio->ShowBrioList(list.mRecords);
        }
    }
}

// Windows carried beside the pages are made here, once the sheet is up.
void CMyPropertySheet::OpenCarriedWindows()
{
    if (mCarryMixer) {
        mMixer = std::make_unique<MixerPage>(this);
        mMixer->Create(kDialogMixer, nullptr);
    }
}

} // namespace panel
