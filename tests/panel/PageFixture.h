#pragma once
// The panel's pages against scripted units: their controls as the user
// reaches them, and what they sent, read back from the request log.

#include "tests/panel/PanelFixture.h"

#include "panel/PanelIds.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/RegisterAccess.h"

#include <cstring>
#include <ostream>

namespace paneltest {

// One request that changes something (commands 5, 8 and 11), or the poll's
// first request (command 1): the command, the unit, the parameter id or
// register, the value.
struct Sent {
    uint32_t mCommand = 0;
    size_t mUnit = 0;
    uint32_t mId = 0;
    uint32_t mValue = 0;
    bool operator==(const Sent&) const = default;
};

inline void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << "{command " << sent.mCommand << ", unit " << sent.mUnit << ", id 0x" << std::hex << sent.mId << ", value 0x"
         << sent.mValue << std::dec << "}";
}

inline Sent Parameter(uint32_t id, uint32_t value, size_t unit = 0)
{
    return {protocol::CmdSetParameter, unit, id, value};
}
inline Sent Mapping(uint32_t word, size_t unit = 0)
{
    return {protocol::CmdWriteRegister, unit, 0x410, word};
}
inline Sent Poll(size_t unit = 0)
{
    return {protocol::CmdGetChangeCount, unit, 0, 0};
}

class PageFixture : public PanelFixture {
protected:
    // The panel with the units added so far, after its first tick.
    uint32_t Start()
    {
        mId = StartPanel();
        Tick();
        return mId;
    }
    panel::CMyPropertySheet& TheSheet() const { return *Sheet(mId); }
    ui::HWND Control(const mfc::CWnd& page, intptr_t id) const { return Item(page.m_hWnd, id); }
    ui::Window* Find(ui::HWND hwnd) const { return mDesktop.Find(hwnd); }
    bool Shown(ui::HWND hwnd) const { return Find(hwnd) != nullptr && (Find(hwnd)->style & ui::WS_VISIBLE) != 0; }
    bool Enabled(ui::HWND hwnd) const { return Find(hwnd) != nullptr && Find(hwnd)->Enabled(); }
    bool Checked(ui::HWND hwnd) { return mDesktop.Send(hwnd, ui::BM_GETCHECK, 0, 0) == ui::LRESULT(ui::BST_CHECKED); }
    void ChooseTab(int index) { ASSERT_EQ(mInput.Choose(Item(Window(mId), mfc::AFX_IDC_TAB_CONTROL), index), ""); }
    // The field's whole text replaced as a paste does it: unfiltered.
    void Fill(ui::HWND field, const std::string& text)
    {
        ASSERT_EQ(mInput.Click(field), "");
        mDesktop.Send(field, ui::EM_SETSEL, 0, -1);
        ASSERT_EQ(mInput.Paste(text), "");
    }

    // What the pages sent since the last ClearRequests.
    std::vector<Sent> SentSinceClear() const
    {
        std::vector<Sent> sent;
        for (const clienttest::Request& request : mUnits.Requests()) {
            Sent one{request.mCommand, request.mUnit, 0, 0};
            const uint8_t* in = request.mInput.data();
            const size_t bytes = request.mInput.size();
            if (request.mCommand == protocol::CmdSetParameter && bytes >= sizeof(protocol::ParameterRecord)) {
                protocol::ParameterRecord record;
                std::memcpy(&record, in, sizeof record);
                one.mId = record.mId;
                one.mValue = record.mValue;
            } else if (request.mCommand == protocol::CmdWriteRegister && bytes >= sizeof(protocol::RegisterAccess)) {
                protocol::RegisterAccess access;
                std::memcpy(&access, in, sizeof access);
                one.mId = access.mOffset;
                one.mValue = access.mValue;
            } else if (request.mCommand == protocol::CmdSetEnableFlags && bytes >= 4) {
                std::memcpy(&one.mValue, in, 4);
            } else if (request.mCommand != protocol::CmdGetChangeCount) {
                continue;
            }
            sent.push_back(one);
        }
        return sent;
    }

    uint32_t mId = 0;
};

} // namespace paneltest
