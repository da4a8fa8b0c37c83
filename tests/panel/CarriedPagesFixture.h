#pragma once
// A program of the tests whose sheet carries the routing page after the
// panel's three and, once the sheet is initialised, a mixer given the sheet.
// Requests run on the program's UI thread.

#include "tests/panel/PanelFixture.h"

#include "panel/MixerPage.h"
#include "panel/PanelResources.h"
#include "panel/RoutingPage.h"
#include "platform/mfc/WinApp.h"
#include "protocol/ParameterRecord.h"

#include <cstring>

namespace paneltest {

inline constexpr ui::UINT kRunRequest = ui::WM_USER + 0x207;

class CarryingSheet : public panel::CMyPropertySheet {
public:
    CarryingSheet() : CMyPropertySheet(panel::kStringVexaCaption)
    {
        AddPage(&mRouting);
        OnMessage(kRunRequest, [this](ui::WPARAM, ui::LPARAM) {
            mRequest();
            return ui::LRESULT(0);
        });
    }
    ui::BOOL OnInitDialog() override
    {
        const ui::BOOL result = CMyPropertySheet::OnInitDialog();
        mMixer = std::make_unique<panel::MixerPage>(this);
        mMixer->Create(panel::kDialogMixer);
        return result;
    }

    panel::RoutingPage mRouting;
    std::unique_ptr<panel::MixerPage> mMixer;
    std::function<void()> mRequest;
};

class CarryingApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        CarryingSheet sheet;
        m_pMainWnd = &sheet;
        mSheet = &sheet;
        sheet.DoModal();
        mSheet = nullptr;
        m_pMainWnd = nullptr;
        return ui::FALSE;
    }
    CarryingSheet* mSheet = nullptr;
};

class CarriedPagesFixture : public PanelFixture {
protected:
    CarriedPagesFixture()
    {
        mResources = panel::PanelResources();
        mResources.name = "Carrying";
        panel::AddMixerPageResources(mResources);
        panel::AddRoutingPageResources(mResources);
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Carrying.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Carrying"));
        mDesktop.RegisterProgram(ui::Program{"Carrying", [] { return std::make_unique<CarryingApp>(); }, &mResources});
        mCarryingPath = path;
    }
    // A main unit, the program started, its first tick had, the pages told of the unit.
    void StartCarrying()
    {
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        mId = mDesktop.StartProgram(mCarryingPath, {});
        mDesktop.Settle();
        Tick();
        OnUiThread([this] {
            Carrying().mRouting.OnDevicePresent(true);
            Carrying().mMixer->OnDevicePresent(true);
        });
    }
    CarryingSheet& Carrying() const { return *static_cast<CarryingApp*>(mDesktop.Process(mId)->GetApp())->mSheet; }
    void OnUiThread(std::function<void()> request)
    {
        Carrying().mRequest = std::move(request);
        mDesktop.Send(Carrying().m_hWnd, kRunRequest, 0, 0);
        mDesktop.Settle();
    }
    // The parameters set since the last clear, as (id, value).
    std::vector<std::pair<uint32_t, uint32_t>> ParametersSet() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> set;
        for (const clienttest::Request& request : mUnits.Requests()) {
            if (request.mCommand == protocol::CmdSetParameter && request.mInput.size() >= sizeof(protocol::ParameterRecord)) {
                protocol::ParameterRecord record;
                std::memcpy(&record, request.mInput.data(), sizeof record);
                set.emplace_back(record.mId, record.mValue);
            }
        }
        return set;
    }

    ui::ResourceModule mResources;
    std::string mCarryingPath;
    uint32_t mId = 0;
    size_t mMain = 0;
};

} // namespace paneltest
