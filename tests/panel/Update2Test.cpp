// The update page against scripted units: its rows by presence and list,
// the versions of the unit with each row's serial, identify, and the idle
// command state.
#include "tests/panel/FirmwareFixture.h"
#include "tests/panel/PanelFixture.h"

#include <cstring>

using namespace paneltest;

namespace {

// These serials also appear in the versions built from them, so 11 yields "11/12" and 22 yields
// "22/23". That shows which unit's status a row reads.
constexpr uint32_t kFirstSerial = 11;
constexpr uint32_t kSecondSerial = 22;

class Update2Test : public PanelFixture {
protected:
    Update2Test()
    {
        // The resources start from the panel's own and add the firmware templates. The module is a
        // member because the program registration takes it by address.
        mResources = panel::PanelResources();
        mResources.name = "Firmware";
        panel::AddFirmwareTemplates(mResources);
    }
    // A main unit, then two expansion units filed in serial order, their
    // versions told apart; the driver's list holds `listed` in that order.
    void StartWith(std::vector<uint32_t> listed)
    {
        protocol::StatusBlock& main = mUnits.Unit(mUnits.AddUnit(protocol::kUnitKindMain)).mStatus;
        main.mArmVersion = 0x00020007;
        main.mFpgaVersion = 0x00030102;
        for (uint32_t serial : {kFirstSerial, kSecondSerial}) {
            protocol::StatusBlock& status = mUnits.Unit(mUnits.AddUnit(protocol::kUnitKindExpansion)).mStatus;
            status.mSerial = serial;
            // Each unit puts its serial into ArmVersion and serial + 1 into FpgaVersion, below a
            // fixed upper half. For serial 11 that gives 0x0001000B and 0x0002000C.
            status.mArmVersion = 0x00010000 | serial;
            status.mFpgaVersion = 0x00020000 | (serial + 1);
        }
        // The driver's list lives on unit 0, the main unit. Record i gets the serial listed[i] and
        // a name of 'n's led by the serial's last digit, so 11 gives "1nnn…" and 22 gives "2nnn…".
        for (size_t i = 0; i < listed.size(); ++i) {
            protocol::BrioRecord& record = mUnits.Unit(0).mBrioList.mRecords[i];
            record.mSerial = listed[i];
            std::memset(record.mName, 'n', sizeof record.mName); // no terminator: bounded at 64
            record.mName[0] = char('0' + listed[i] % 10);
        }
        // The program file is written into the system folder before the program is registered and
        // then started from that path.
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Firmware.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Firmware"));
        mDesktop.RegisterProgram(ui::Program{"Firmware", [this] { return std::make_unique<FirmwareApp>(&mFill); }, &mResources});
        mId = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        // Two ticks let the sheet settle before tab 4 is chosen. The test treats an empty string
        // from Choose as success, and the update page must then have a window.
        Tick(2);
        ASSERT_EQ(mInput.Choose(Item(Sheet().m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 4), "");
        ASSERT_NE(Page().m_hWnd, nullptr);
    }
    // The sheet is reached through the running process's app, cast to FirmwareApp. Page is the
    // second carried page, cast to Update2.
    panel::CMyPropertySheet& Sheet() { return *dynamic_cast<FirmwareApp*>(mDesktop.Process(mId)->GetApp())->mSheet; }
    panel::Update2& Page() { return *static_cast<panel::Update2*>(Sheet().mCarriedPages[1].get()); }
    // The action is handed to the program through mFill, whose address FirmwareApp received, and
    // is triggered by kFillMessage sent to the sheet.
    void OnSheet(std::function<void(panel::CMyPropertySheet&)> act)
    {
        mFill = std::move(act);
        mDesktop.Send(Sheet().m_hWnd, kFillMessage, 0, 0);
    }
    bool Enabled(int id) { return mDesktop.Find(Item(Page().m_hWnd, id))->Enabled(); }
    std::string Shown(int id) { return Text(Item(Page().m_hWnd, id)); }
    void Press(int id)
    {
        // Press posts rather than sends, so the click is handled only once the desktop runs, for
        // example during RunFor. The lParam carries the button's own window, as a BN_CLICKED
        // notification does.
        mDesktop.Post(Page().m_hWnd, ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(id), ui::BN_CLICKED),
                      ui::LPARAM(reinterpret_cast<intptr_t>(Item(Page().m_hWnd, id))));
    }
    // Collects every CmdSetBrioLed request whose input is at least one BrioLedRequest long,
    // copying its leading bytes into a struct. Shorter inputs are skipped.
    std::vector<protocol::BrioLedRequest> LedRequests()
    {
        std::vector<protocol::BrioLedRequest> leds;
        for (const clienttest::Request& request : mUnits.Requests()) {
            if (request.mCommand == protocol::CmdSetBrioLed && request.mInput.size() >= sizeof(protocol::BrioLedRequest)) {
                protocol::BrioLedRequest led;
                std::memcpy(&led, request.mInput.data(), sizeof led);
                leds.push_back(led);
            }
        }
        return leds;
    }

    ui::ResourceModule mResources;
    std::function<void(panel::CMyPropertySheet&)> mFill;
    uint32_t mId = 0;
};

} // namespace

// Rules the table shows: a row is enabled and named only when its listed serial is nonzero.
// Versions appear only when a filed unit has that serial, so 33 shows a name but no versions. With
// argument false nothing is shown. The main row needs both the argument and the main handle.
// Update All and Update Older turn off when every brio handle is kNoHandle. Focus goes to the
// first named row, otherwise 0.
TEST_F(Update2Test, OnDevicePresentEnablesTheRowsOfTheUnitsThere)
{
    StartWith({kFirstSerial, kSecondSerial});
    // Row 0's expected text: '1', from serial 11, followed by the 63 'n's of the name.
    const std::string first = "1" + std::string(63, 'n');
    const struct {
        const char* name;
        bool argument;
        bool main;
        std::vector<uint32_t> serials; // the list's first records
        bool mainRow;
        std::vector<std::string> rows; // rows 0 and 1
        std::vector<std::string> versions;
        bool buttons;
        int focused;
    } cases[] = {
        {"both units", true, true, {kFirstSerial, kSecondSerial}, true, {first, "2" + std::string(63, 'n')}, {"11/12", "22/23"},
         true, panel::kIdcFirstUpdateRow},
        {"no main unit", true, false, {kFirstSerial, kSecondSerial}, false, {first, "2" + std::string(63, 'n')},
         {"11/12", "22/23"}, true, panel::kIdcFirstUpdateRow},
        {"argument false", false, true, {kFirstSerial, kSecondSerial}, false, {"", ""}, {"", ""}, true, 0},
        {"a gap in the list", true, true, {0, kSecondSerial}, true, {"", "2" + std::string(63, 'n')}, {"", "22/23"}, true,
         panel::kIdcFirstUpdateRow + 1},
        {"a listed unit not filed", true, true, {33, 0}, true, {"3" + std::string(63, 'n'), ""}, {"", ""}, true,
         panel::kIdcFirstUpdateRow},
        {"nothing at all", true, false, {0, 0}, false, {"", ""}, {"", ""}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnSheet([&](panel::CMyPropertySheet& sheet) {
            // Every field this case changes is saved first and restored after the call, so one
            // case cannot affect the next.
            const win32::HANDLE main = sheet.mMainHandle;
            const protocol::BrioList list = sheet.mReportedBrioList;
            win32::HANDLE brios[panel::kUpdateRows];
            std::copy(std::begin(sheet.mBrioHandleList), std::end(sheet.mBrioHandleList), brios);
            if (!c.main) {
                sheet.mMainHandle = client::kNoHandle;
            }
            if (!c.buttons) {
                std::fill(std::begin(sheet.mBrioHandleList), std::end(sheet.mBrioHandleList), client::kNoHandle);
            }
            for (size_t i = 0; i < c.serials.size(); ++i) {
                sheet.mReportedBrioList.mRecords[i].mSerial = c.serials[i];
                sheet.mReportedBrioList.mRecords[i].mName[0] = char('0' + c.serials[i] % 10);
            }
            Page().OnDevicePresent(c.argument);
            sheet.mMainHandle = main;
            sheet.mReportedBrioList = list;
            std::copy(std::begin(brios), std::end(brios), sheet.mBrioHandleList);
        });
        EXPECT_EQ(Enabled(panel::kIdcMainUpdateRow), c.mainRow);
        // When the main row is enabled it always shows "error". "7/2" is what ArmVersion
        // 0x00020007 with FpgaVersion 0x00030102 must yield.
        EXPECT_EQ(Shown(panel::kIdcMainUpdateRow), c.mainRow ? "error" : "");
        EXPECT_EQ(Shown(panel::kIdcMainVersions), c.mainRow ? "7/2" : "");
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(Enabled(panel::kIdcFirstUpdateRow + row), !c.rows[row].empty()) << row;
            EXPECT_EQ(Shown(panel::kIdcFirstUpdateRow + row), c.rows[row]) << row;
            EXPECT_EQ(Shown(panel::kIdcFirstRowVersions + row), c.versions[row]) << row;
        }
        // Only two units are listed, so the third row never becomes enabled.
        EXPECT_FALSE(Enabled(panel::kIdcFirstUpdateRow + 2));
        EXPECT_EQ(Enabled(panel::kIdcUpdateAll), c.buttons);
        EXPECT_EQ(Enabled(panel::kIdcUpdateOlder), c.buttons);
        EXPECT_EQ(Page().mFocusedEdit, c.focused);
    }
}

TEST_F(Update2Test, RowsShowTheVersionsOfTheUnitWithTheirSerialWhateverTheFilingOrder)
{
    // The list runs opposite to the filing order, yet row 0 shows "22/23". Versions are therefore
    // found by serial, not by position.
    StartWith({kSecondSerial, kFirstSerial});
    OnSheet([&](panel::CMyPropertySheet&) { Page().OnDevicePresent(true); });
    EXPECT_EQ(Shown(panel::kIdcFirstRowVersions), "22/23");
    EXPECT_EQ(Shown(panel::kIdcFirstRowVersions + 1), "11/12");
    EXPECT_EQ(Shown(panel::kIdcFirstUpdateRow).size(), 64u) << "a name without a terminator ends at 64 characters";
}

TEST_F(Update2Test, IdentifyBlinksTheFocusedRowsUnitAndNothingWithoutAFocusedRow)
{
    // The list is reversed, so the focused first row belongs to serial 22. WM_KICKIDLE runs the
    // idle update that sets mRowFocused and enables Identify.
    StartWith({kSecondSerial, kFirstSerial});
    OnSheet([&](panel::CMyPropertySheet&) { Page().OnDevicePresent(true); });
    mDesktop.Send(Sheet().m_hWnd, ui::WM_KICKIDLE, 0, 0);
    EXPECT_TRUE(Page().mRowFocused);
    EXPECT_TRUE(Enabled(panel::kIdcIdentifyUnit));
    mUnits.ClearRequests();
    Press(panel::kIdcIdentifyUnit);
    // After 299 ms only the first request exists, with state 0. Two more milliseconds pass the 300
    // ms mark, and the second request arrives with state 1.
    mDesktop.RunFor(299);
    ASSERT_EQ(LedRequests().size(), 1u);
    EXPECT_EQ(LedRequests()[0].mSerial, kSecondSerial);
    EXPECT_EQ(LedRequests()[0].mLed, 91u);
    EXPECT_EQ(LedRequests()[0].mState, 0u);
    mDesktop.RunFor(2);
    ASSERT_EQ(LedRequests().size(), 2u) << "the second 300 ms after the first";
    EXPECT_EQ(LedRequests()[1].mState, 1u);

    // A row receiving the focus is remembered; with none, identify sends nothing.
    ASSERT_EQ(mInput.Click(Item(Page().m_hWnd, panel::kIdcFirstUpdateRow + 1)), "");
    EXPECT_EQ(Page().mFocusedEdit, panel::kIdcFirstUpdateRow + 1);
    // mFocusedEdit is cleared inside the program. The next idle pass disables Identify, and a
    // press anyway sends no LED request in a full second.
    OnSheet([&](panel::CMyPropertySheet&) { Page().mFocusedEdit = 0; });
    mDesktop.Send(Sheet().m_hWnd, ui::WM_KICKIDLE, 0, 0);
    EXPECT_FALSE(Enabled(panel::kIdcIdentifyUnit));
    mUnits.ClearRequests();
    Press(panel::kIdcIdentifyUnit);
    mDesktop.RunFor(1000);
    EXPECT_TRUE(LedRequests().empty());
}
