// The MIDI Programming page's user edits: each builds a word from the one
// the unit last reported and writes it to the unit's mapping register.
#include "panel/MidiProg.h"

#include "panel/CMyPropertySheet.h"
#include "panel/FieldNumber.h"
#include "panel/PanelIds.h"
#include "panel/PanelMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/User.h"
#include "protocol/MidiMapping.h"

#include <algorithm>
#include <string>

namespace panel {

namespace {

constexpr uint32_t kNumberBits = 0x7F;
constexpr uint32_t kChannelBits = 0xF00;
constexpr uint32_t kAssignmentBits = 0x3000000;

uint32_t WithBit(uint32_t word, uint32_t bit, bool on)
{
    return on ? word | (1u << bit) : word & ~(1u << bit);
}

} // namespace

void MidiProg::MapHandlers()
{
    OnControl(ui::BN_CLICKED, kIdcPort1, [this] { OnBitClick(mPort1, 12); });
    OnControl(ui::BN_CLICKED, kIdcPort2, [this] { OnBitClick(mPort2, 13); });
    OnControl(ui::BN_CLICKED, kIdcPortBit14, [this] { OnBitClick(mPortBit14, 14); });
    OnControl(ui::BN_CLICKED, kIdcPortBit15, [this] { OnBitClick(mPortBit15, 15); });
    OnControl(ui::BN_CLICKED, kIdcPortVp1, [this] {
        CMyPropertySheet* sheet = GetSheet();
        OnBitClick(mPortVp1, sheet != nullptr && sheet->IsContinuousCode(mMapping) ? 23 : 19);
    });
    OnControl(ui::BN_CLICKED, kIdcPortVp2, [this] { OnBitClick(mPortVp2, 26); });
    OnControl(ui::BN_CLICKED, kIdcController, [this] { OnAssignmentClick(protocol::kAssignmentController); });
    OnControl(ui::BN_CLICKED, kIdcNoteOnOff, [this] { OnAssignmentClick(protocol::kAssignmentNote); });
    OnControl(ui::BN_CLICKED, kIdcToggledController, [this] { OnAssignmentClick(protocol::kAssignmentToggledController); });
    OnNotifyCode(ui::UDN_DELTAPOS, kIdcNumberSpin, [this](ui::NMHDR* header, ui::LRESULT* result) { OnNumberDelta(header, result); });
    OnNotifyCode(ui::UDN_DELTAPOS, kIdcChannelSpin, [this](ui::NMHDR* header, ui::LRESULT* result) { OnChannelDelta(header, result); });
    OnMessage(CurrentPanelMessages().mEditComplete, [this](ui::WPARAM id, ui::LPARAM) { return OnEditComplete(id); });
    OnMessage(ui::WM_CHAR, [this](ui::WPARAM character, ui::LPARAM) { return OnPageChar(character); });
}

void MidiProg::SendMapping(uint32_t word)
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr) {
        return;
    }
    sheet->WriteMidiMapping(word);
    // Two edits within one tick would otherwise build on the same old word.
    PollSheet();
}

void MidiProg::OnBitClick(mfc::CButton& box, uint32_t bit)
{
    SendMapping(WithBit(mMapping, bit, box.GetCheck() == int(ui::BST_CHECKED)));
}

void MidiProg::OnAssignmentClick(uint32_t assignment)
{
    SendMapping((mMapping & ~kAssignmentBits) | (assignment << 24));
}

void MidiProg::OnNumberDelta(ui::NMHDR* header, ui::LRESULT* result)
{
    const auto* change = reinterpret_cast<const ui::NMUPDOWN*>(header);
    const int64_t number = int64_t(change->iPos) + change->iDelta;
    if (number >= 0 && number <= 127) {
        SendMapping((mMapping & ~kNumberBits) | uint32_t(number));
    }
    *result = 0;
}

void MidiProg::OnChannelDelta(ui::NMHDR* header, ui::LRESULT* result)
{
    const auto* change = reinterpret_cast<const ui::NMUPDOWN*>(header);
    const int64_t channel = int64_t(change->iPos) + change->iDelta;
    if (channel >= 1 && channel <= 16) {
        SendMapping((mMapping & ~kChannelBits) | (uint32_t(channel - 1) << 8));
    }
    *result = 0;
}

ui::LRESULT MidiProg::OnEditComplete(ui::WPARAM id)
{
    CEnterEdit* field = id == ui::WPARAM(kIdcNumberEdit) ? &mNumberEdit : id == ui::WPARAM(kIdcChannelEdit) ? &mChannelEdit : nullptr;
    if (field == nullptr || field->m_hWnd == nullptr) {
        return 0;
    }
    mfc::CString text;
    field->GetWindowText(text);
    const int32_t read = ReadFieldNumber(text);
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr || !sheet->IsMainUnitPresent()) {
        return 0;
    }
    // A focus lost while the page shows no programmable control (entering
    // or leaving programming mode, a control without a name) is no entry.
    if ((mMapping & protocol::kMappingProgrammingMode) == 0 || mMapping == kUnnamedProgramming ||
        sheet->GetControlName(mMapping) == nullptr) {
        return 0;
    }
    const bool number = field == &mNumberEdit;
    const int32_t lowest = number ? 0 : 1;
    const int32_t highest = number ? 127 : 16;
    const int32_t value = std::clamp(read, lowest, highest);
    // The field shows what is sent: a clamped number, or the digits of a
    // pasted text that held more than them.
    const std::string sent = std::to_string(value);
    if (text.Str() != sent) {
        field->SetWindowText(sent.c_str());
    }
    SelectField(*field);
    if (number) {
        SendMapping((mMapping & ~kNumberBits) | uint32_t(value));
    } else {
        SendMapping((mMapping & ~kChannelBits) | (uint32_t(value - 1) << 8));
    }
    return 0;
}

// A carriage return reaches the page itself only when sent to it: the
// dialog manager gives Enter to the sheet's default button.
ui::LRESULT MidiProg::OnPageChar(ui::WPARAM character)
{
    if (character == '\r') {
        ui::MessageBox(nullptr, "enter pressed", "yeah", ui::MB_OK);
        if (ui::GetFocus() == mChannelEdit.m_hWnd && mChannelEdit.m_hWnd != nullptr) {
            ui::MessageBox(nullptr, "channel # has focus", "yeah", ui::MB_OK);
        }
    }
    return Default();
}

} // namespace panel
