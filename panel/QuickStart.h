#pragma once
// The Quick Start page: the channel pairs that stream continuously.

#include "panel/CMyPropertyPage.h"
#include "panel/PanelIds.h"

#include <cstdint>

namespace panel {

class QuickStart : public CMyPropertyPage {
public:
    QuickStart();

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool present) override;
    // A mask the unit reported: the page's mask and the pairs' boxes.
    void SetInputMask(uint32_t mask);
    void SetOutputMask(uint32_t mask);

    bool mInitialised = false;
    bool mPresent = false;
    uint32_t mInputMask = 0;
    uint32_t mOutputMask = 0;
    int mChecks[kStreamBoxes] = {};

private:
    void OnBoxClick(int index);
};

} // namespace panel
