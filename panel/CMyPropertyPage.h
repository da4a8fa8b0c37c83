#pragma once
// The base of the panel's pages: whether the page is the active one, the
// refresh the sheet's callbacks use, and the way to the sheet.

#include "platform/mfc/PropertySheet.h"

#include <cstdint>

namespace panel {

class CMyPropertySheet;

class CMyPropertyPage : public mfc::CPropertyPage {
public:
    // A caption id of 0 keeps the template's caption.
    explicit CMyPropertyPage(ui::UINT templateId, ui::UINT /*captionId*/ = 0) : CPropertyPage(templateId) {}

    ui::BOOL OnSetActive() override;
    ui::BOOL OnKillActive() override;
    // A main unit is present (or not): the sheet tells every page.
    virtual void OnDevicePresent(bool present) = 0;

    // Members to controls, only while the page is the one shown.
    void RefreshIfActive();
    CMyPropertySheet* GetSheet() const;
    int SetSheetParameter(uint32_t id, uint32_t value);
    void PollSheet();

    // mActive (the library's page flag) is the page's active state.
};

} // namespace panel
