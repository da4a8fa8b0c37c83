// The Settings page's user changes: each one goes to the unit at once as one
// parameter, and the page shows the unit's value again at the next poll.
#include "panel/MainSettings.h"

#include "panel/CMyPropertySheet.h"
#include "panel/PanelIds.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/User.h"
#include "protocol/SettingsBlock.h"
#include "protocol/ValueCodes.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

namespace panel {

namespace {

constexpr uint32_t Id(size_t offset)
{
    return uint32_t(offset);
}

constexpr uint32_t kProtocolId = Id(offsetof(protocol::SettingsBlock, mControlProtocol));
constexpr uint32_t kRateId = Id(offsetof(protocol::SettingsBlock, mSampleRate));
constexpr uint32_t kClockId = Id(offsetof(protocol::SettingsBlock, mClockSource));
constexpr uint32_t kParameter16Id = Id(offsetof(protocol::SettingsBlock, mParameter16)); // see SettingsBlock
constexpr uint32_t kLatencyId = Id(offsetof(protocol::SettingsBlock, mLatency));
constexpr uint32_t kThresholdId = Id(offsetof(protocol::SettingsBlock, mOverloadThreshold));
constexpr uint32_t kMasterFaderId = Id(offsetof(protocol::SettingsBlock, mMasterFaderMode));
constexpr uint32_t kCoaxId = Id(offsetof(protocol::SettingsBlock, mCoaxSource));
constexpr uint32_t kConverterDelayId = Id(offsetof(protocol::SettingsBlock, mConverterDelay));
static_assert(kProtocolId == 60 && kRateId == 12 && kClockId == 8 && kParameter16Id == 16 && kLatencyId == 20 && kThresholdId == 44 &&
              kMasterFaderId == 40 && kCoaxId == 52 && kConverterDelayId == 1164);

// The page handles two control ids its dialog does not have, so their
// handlers never run: list 1019 would step mParameter16, button 1034 does
// nothing. What control they were meant for is not known.
constexpr int kNoControl1019 = 1019;
constexpr int kNoControl1034 = 1034;

// The list order is not the protocol codes' order.
uint32_t ProtocolFor(int index)
{
    switch (index) {
    case 1: return 4;
    case 2: return 5;
    case 3: return 2;
    case 4: return 3;
    default: return 1;
    }
}

constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000};

constexpr const char* kCautionText =
    "If you're using SONAR, you must set the number of buffers\n to 3 or greater when this switch is enabled.";

} // namespace

void MainSettings::MapHandlers()
{
    OnControl(ui::CBN_SELCHANGE, kIdcProtocolList, [this] {
        UpdateData(ui::TRUE);
        SendProtocol(ProtocolFor(mProtocolSelection));
    });
    OnControl(ui::CBN_SELCHANGE, kIdcRateList, [this] {
        UpdateData(ui::TRUE);
        if (mRateSelection >= 0 && size_t(mRateSelection) < std::size(kRates)) {
            SetSheetParameter(kRateId, kRates[mRateSelection]);
        }
    });
    OnControl(ui::CBN_SELCHANGE, kIdcClockList, [this] {
        UpdateData(ui::TRUE);
        SetSheetParameter(kClockId, mClockSelection == 1 ? 3 : 1);
    });
    OnControl(ui::CBN_SELCHANGE, kIdcCoaxList, [this] {
        UpdateData(ui::TRUE);
        SetSheetParameter(kCoaxId, mCoaxSelection == 1 ? 2 : 1);
        PollSheet();
    });
    OnControl(ui::CBN_SELCHANGE, kNoControl1019, [this] {
        UpdateData(ui::TRUE);
        SetSheetParameter(kParameter16Id, mParameter16Selection == 1 ? 2 : mParameter16Selection == 2 ? 3 : 1);
    });
    OnControl(ui::BN_CLICKED, kIdcMasterFader, [this] {
        UpdateData(ui::TRUE);
        SetSheetParameter(kMasterFaderId, mMasterFaderCheck == int(ui::BST_CHECKED) ? 2 : 1);
    });
    OnControl(ui::BN_CLICKED, kIdcConverterDelay, [this] {
        UpdateData(ui::TRUE);
        const bool on = mConverterDelayCheck == int(ui::BST_CHECKED);
        if (on) {
            MessageBox(kCautionText, "Caution!", ui::MB_OK);
        }
        SetSheetParameter(kConverterDelayId, on ? 1 : 0);
    });
    OnMessage(ui::WM_HSCROLL, [this](ui::WPARAM, ui::LPARAM lParam) {
        if (reinterpret_cast<ui::HWND>(lParam) == mLatencySlider.m_hWnd && mLatencySlider.m_hWnd != nullptr) {
            OnLatencyScroll();
        }
        return Default();
    });
    OnNotifyCode(ui::UDN_DELTAPOS, kIdcThresholdSpin, [this](ui::NMHDR* header, ui::LRESULT* result) { OnThresholdDelta(header, result); });
    OnControl(ui::BN_CLICKED, kIdcLedTest, [this] { OnTestButton(mLedTest, protocol::kEnableLedTest); });
    OnControl(ui::BN_CLICKED, kIdcFaderTest, [this] { OnTestButton(mFaderTest, protocol::kEnableFaderTest); });
    OnControl(ui::BN_CLICKED, kNoControl1034, [] {});
    OnMessage(ui::WM_PAINT, [this](ui::WPARAM, ui::LPARAM) {
        PaintLogo();
        return ui::LRESULT(0);
    });
}

void MainSettings::SendProtocol(uint32_t value)
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr) {
        return;
    }
    // Without a main unit the expansion units still take a protocol: the
    // bus driver stores it in every unit and their poll echoes it.
    if (sheet->IsOpen()) {
        SetSheetParameter(kProtocolId, value);
    } else if (sheet->CountBrioUnits() > 0) {
        sheet->SetParameter(kProtocolId, value);
    }
}

void MainSettings::OnLatencyScroll()
{
    UpdateData(ui::TRUE);
    const int position = mLatencySlider.GetPos();
    SetSheetParameter(kLatencyId, position >= 0 && position <= 6 ? uint32_t(position + 1) : 7);
}

void MainSettings::OnThresholdDelta(ui::NMHDR* header, ui::LRESULT* result)
{
    const auto* change = reinterpret_cast<const ui::NMUPDOWN*>(header);
    int next = change->iPos + change->iDelta;
    // The spin wraps at both ends.
    if (next > 10) {
        next = 0;
    } else if (next < 0) {
        next = 10;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", -double(next) * 0.5);
    mThresholdEdit.SetWindowText(text);
    mThresholdSpin.SetPos(next);
    SetSheetParameter(kThresholdId, uint32_t(next * 5));
    *result = 0;
}

// The flag alone is the whole enable word: the tests never run together.
void MainSettings::OnTestButton(bool& flag, uint32_t enable)
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr || !sheet->IsOpen()) {
        return;
    }
    flag = !flag;
    sheet->SetEnableFlagsMain(flag ? enable : 0);
}

} // namespace panel
