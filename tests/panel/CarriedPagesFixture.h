/*
 * Provides a test program whose modal sheet carries a routing page and the mixer, and a fixture
 * that installs and starts that program against a main unit. StartCarrying adds the unit, starts
 * the program and runs one tick. After that, App, Carrying and Routing reach the running sheet,
 * which exists only while the DoModal call in InitInstance runs. OnUiThread stores a callback in
 * the app and sends kRunRequest to the sheet, whose handler runs the callback on the program's
 * thread. ParametersSet decodes the set-parameter requests that the units recorded.
 */
#pragma once
// A program of the tests whose sheet carries the routing page and the mixer,
// with a main unit. Requests run on the program's UI thread.

#include "tests/panel/PanelFixture.h"

#include "panel/MixerPage.h"
#include "panel/CarriedResources.h"
#include "panel/RoutingPage.h"
#include "platform/mfc/WinApp.h"
#include "protocol/ParameterRecord.h"

#include <cstring>

namespace paneltest {

// A message id above WM_USER that the sheet maps to running the app's mRequest.
inline constexpr ui::UINT kRunRequest = ui::WM_USER + 0x207;

class RequestingApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        panel::SheetExtras extras;
        extras.pages.push_back(std::make_unique<panel::RoutingPage>());
        extras.mixer = true;
        // The sheet lives on InitInstance's stack, so mSheet is valid only until DoModal returns
        // and is nulled after.
        panel::CMyPropertySheet sheet(panel::kStringVexaCaption, std::move(extras));
        sheet.OnMessage(kRunRequest, [this](ui::WPARAM, ui::LPARAM) {
            mRequest();
            return ui::LRESULT(0);
        });
        m_pMainWnd = &sheet;
        mSheet = &sheet;
        sheet.DoModal();
        // If the window still exists when DoModal returns, it is destroyed while the sheet object
        // is still in scope.
        if (sheet.m_hWnd != nullptr) {
            sheet.DestroyWindow();
        }
        mSheet = nullptr;
        m_pMainWnd = nullptr;
        return ui::FALSE;
    }
    panel::CMyPropertySheet* mSheet = nullptr;
    std::function<void()> mRequest;
};

class CarriedPagesFixture : public PanelFixture {
protected:
    CarriedPagesFixture()
    {
        mRequestingPath = std::string(win32::MachineFiles::kSystemFolder) + "\\Requesting.exe";
        mFiles.Write(mRequestingPath, ui::Desktop::ProgramFileContents("Requesting"));
        mDesktop.RegisterProgram(ui::Program{"Requesting", [] { return std::make_unique<RequestingApp>(); }, &panel::CarryingResources()});
    }
    // A main unit, the program started and its first tick had.
    void StartCarrying()
    {
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        mId = mDesktop.StartProgram(mRequestingPath, {});
        mDesktop.Settle();
        Tick();
    }
    RequestingApp& App() const { return *static_cast<RequestingApp*>(mDesktop.Process(mId)->GetApp()); }
    panel::CMyPropertySheet& Carrying() const { return *App().mSheet; }
    panel::RoutingPage& Routing() const { return *static_cast<panel::RoutingPage*>(Carrying().mCarriedPages.at(0).get()); }
    void OnUiThread(std::function<void()> request)
    {
        // The callback is stored before the message is sent because the handler calls whatever
        // mRequest holds at that moment.
        App().mRequest = std::move(request);
        mDesktop.Send(Carrying().m_hWnd, kRunRequest, 0, 0);
        mDesktop.Settle();
    }
    // The parameters set since the last clear, as (id, value).
    std::vector<std::pair<uint32_t, uint32_t>> ParametersSet() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> set;
        for (const clienttest::Request& request : mUnits.Requests()) {
            // Requests with an input shorter than a ParameterRecord are skipped. memcpy copies the
            // record out of the byte buffer, so the buffer's alignment does not matter.
            if (request.mCommand == protocol::CmdSetParameter && request.mInput.size() >= sizeof(protocol::ParameterRecord)) {
                protocol::ParameterRecord record;
                std::memcpy(&record, request.mInput.data(), sizeof record);
                set.emplace_back(record.mId, record.mValue);
            }
        }
        return set;
    }

    std::string mRequestingPath;
    uint32_t mId = 0;
    size_t mMain = 0;
};

} // namespace paneltest
