/*
 * Copies the sheet's two firmware-update texts into the page when its dialog opens. DoDataExchange
 * binds them to edits 1395 and 1394, and UpdateData(FALSE) then writes them out to the controls.
 */
#include "panel/Update1.h"

#include "panel/CMyPropertySheet.h"
#include "panel/UpdateIds.h"
#include "platform/mfc/Runtime.h"

#include <cstring>
#include <string>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(Update1)

Update1::Update1() : CMyPropertyPage(kDialogUpdate1) {}

void Update1::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Text(dx, kIdcUpdateText1, mText1);
    mfc::DDX_Text(dx, kIdcUpdateText2, mText2);
}

ui::BOOL Update1::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    // Turns the sheet's Cancel button into Close before the texts are loaded.
    CancelToClose();
    if (CMyPropertySheet* sheet = GetSheet()) {
        // The texts are bounded by their 128 characters, terminated or not.
        const FirmwareUpdateState& state = sheet->mUpdateState;
        mText1 = std::string(state.mUpdateText1, strnlen(state.mUpdateText1, sizeof state.mUpdateText1));
        mText2 = std::string(state.mUpdateText2, strnlen(state.mUpdateText2, sizeof state.mUpdateText2));
    }
    UpdateData(ui::FALSE);
    return ui::TRUE;
}

} // namespace panel
