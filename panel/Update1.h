#pragma once
// The first firmware-update page: the sheet's two update texts.

#include "panel/CMyPropertyPage.h"
#include "platform/mfc/CString.h"

namespace panel {

class Update1 : public CMyPropertyPage {
public:
    Update1();

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool) override {}

    mfc::CString mText1; // 1395
    mfc::CString mText2; // 1394
};

} // namespace panel
