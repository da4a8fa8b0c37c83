// The link control: attachment, hover and underline, colours, the tooltip,
// the cursor, opening a target (web addresses only, the browser fallback
// with its bounded reads and command line), the error box and the fit.
#include "tests/panel/PanelFixture.h"

#include "panel/CHyperLink.h"
#include "panel/PanelResources.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"
#include "platform/win32/Registry.h"

#include <functional>
#include <optional>

using namespace paneltest;

namespace {

// The control id given to the static the link attaches to.
constexpr int32_t kLinkId = 10;
constexpr const char* kPageTarget = "https://www.example.com/vexa/";

// A dialog built from template 400. WM_USER runs mRequest on the dialog's own thread, which is how
// OnDialogThread reaches it.
class LinkDialog : public mfc::CDialog {
public:
    LinkDialog() : CDialog(400)
    {
        OnMessage(ui::WM_USER, [this](ui::WPARAM, ui::LPARAM) {
            mRequest();
            return ui::LRESULT(0);
        });
    }
    std::function<void()> mRequest;
};

// The dialog lives on InitInstance's stack while DoModal runs. mDialog points at it only for that
// time and is set back to null once DoModal returns.
class LinkApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        LinkDialog dialog;
        mDialog = &dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        mDialog = nullptr;
        return ui::FALSE;
    }
    LinkDialog* mDialog = nullptr;
};

class HyperLinkTest : public PanelFixture {
protected:
    // Template 400 makes a visible 300 × 120 popup. The program file is written and registered,
    // then started; Settle lets DoModal create the dialog before mDialog is read.
    void SetUp() override
    {
        // The panel's strings give the boxes their caption.
        mResources = panel::PanelResources();
        mResources.name = "LinkTest";
        ui::DialogTemplate dialog;
        dialog.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE;
        dialog.cx = 300;
        dialog.cy = 120;
        mResources.dialogs[400] = dialog;
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Link.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Link"));
        mDesktop.RegisterProgram(ui::Program{"Link", [] { return std::make_unique<LinkApp>(); }, &mResources});
        mId = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        mDialog = static_cast<LinkApp*>(mDesktop.Process(mId)->GetApp())->mDialog;
        ASSERT_NE(mDialog, nullptr);
    }
    // The link's fonts are the dialog's process's objects.
    void TearDown() override
    {
        OnDialogThread([&] { mLink.reset(); });
    }
    // Callers capture locals by reference and read them right after this returns. Send delivers
    // the request to the dialog, and Settle lets what it caused finish first.
    void OnDialogThread(std::function<void()> request)
    {
        mDialog->mRequest = std::move(request);
        mDesktop.Send(mDialog->m_hWnd, ui::WM_USER, 0, 0);
        mDesktop.Settle();
    }
    // A static of the dialog at (10, 10)-(110, 40), the link attached to it.
    void Attach(const char* text, const char* target, ui::DWORD style = 0)
    {
        OnDialogThread([&] {
            mLink = std::make_unique<panel::CHyperLink>();
            if (target != nullptr) {
                mLink->SetTarget(target);
            }
            const ui::HWND hwnd = ui::CreateWindowEx(0, "STATIC", text, ui::WS_CHILD | ui::WS_VISIBLE | style, 10, 10, 100, 30,
                                                     mDialog->m_hWnd, reinterpret_cast<ui::HMENU>(intptr_t(kLinkId)), nullptr, nullptr);
            mLink->SubclassWindow(hwnd);
        });
    }
    // Converts the link's screen rectangle to the dialog's client coordinates, so it can be
    // compared with the rectangle it was created at.
    ui::RECT LinkRect()
    {
        ui::RECT rect = mDesktop.ScreenRect(*mDesktop.Find(mLink->m_hWnd));
        const ui::RECT dialog = mDesktop.ClientScreenRect(*mDesktop.Find(mDialog->m_hWnd));
        return ui::RECT{rect.left - dialog.left, rect.top - dialog.top, rect.right - dialog.left, rect.bottom - dialog.top};
    }
    // Two pixels inside the link's top-left corner.
    ui::POINT OverLink()
    {
        const ui::RECT rect = mDesktop.ScreenRect(*mDesktop.Find(mLink->m_hWnd));
        return ui::POINT{rect.left + 2, rect.top + 2};
    }
    // The point (200, 150) of the dialog's client area, away from the link, which lies within (10,
    // 10)-(110, 40).
    ui::POINT AwayFromLink()
    {
        const ui::RECT rect = mDesktop.ClientScreenRect(*mDesktop.Find(mDialog->m_hWnd));
        return ui::POINT{rect.left + 200, rect.top + 150};
    }
    // Reads the link's current font on the dialog's thread and reports its LOGFONT underline flag.
    bool Underlined()
    {
        bool underlined = false;
        OnDialogThread([&] {
            ui::LOGFONT font;
            ui::GetObject(reinterpret_cast<ui::HGDIOBJ>(mLink->GetFont()), sizeof font, &font);
            underlined = font.lfUnderline != 0;
        });
        return underlined;
    }
    // The text colour of the link's last paint.
    std::optional<ui::COLORREF> TextColour()
    {
        mDesktop.Settle();
        // Takes the colour of the first text record. With no paint recorded, or no text drawn, the
        // result is nullopt.
        if (const std::vector<ui::DrawRecord>* paint = mDesktop.LastPaint(mLink->m_hWnd)) {
            for (const ui::DrawRecord& record : *paint) {
                if (record.kind == "text") {
                    return record.textColour;
                }
            }
        }
        return std::nullopt;
    }
    std::string ToolText()
    {
        // TTM_GETTEXT names the tool by the link's window and kToolId. The zeroed 300-byte buffer
        // holds the text it copies back.
        char text[300] = {};
        ui::TOOLINFO info;
        info.hwnd = mLink->m_hWnd;
        info.uId = panel::CHyperLink::kToolId;
        info.lpszText = text;
        mDesktop.Send(mLink->ToolTip().m_hWnd, ui::TTM_GETTEXT, sizeof text, reinterpret_cast<ui::LPARAM>(&info));
        return text;
    }
    // A default value under HKEY_CLASSES_ROOT, set from the dialog's process.
    void SetClassValue(const char* key, ui::DWORD type, const std::string& bytes)
    {
        OnDialogThread([&] {
            win32::HKEY opened = nullptr;
            ASSERT_EQ(win32::RegCreateKeyExA(win32::HKEY_CLASSES_ROOT, key, 0, nullptr, 0, win32::KEY_ALL_ACCESS, nullptr, &opened,
                                             nullptr),
                      0);
            // A null value name writes the key's default value. The bytes go in with their exact
            // size, so callers include the string's terminator themselves.
            win32::RegSetValueEx(opened, nullptr, 0, type, reinterpret_cast<const win32::BYTE*>(bytes.data()),
                                 win32::DWORD(bytes.size()));
            win32::RegCloseKey(opened);
        });
    }
    // Maps .htm to the htmlfile class and gives that class's open command, where the browser
    // fallback looks for the command.
    void SetBrowser(const std::string& command)
    {
        SetClassValue(".htm", win32::REG_SZ, std::string("htmlfile") + '\0');
        SetClassValue("htmlfile\\shell\\open\\command", win32::REG_SZ, command + '\0');
    }

    ui::ResourceModule mResources;
    uint32_t mId = 0;
    LinkDialog* mDialog = nullptr;
    std::unique_ptr<panel::CHyperLink> mLink;
};

// Empty text with a target shows the target, and text without a target becomes the target.
// Attaching also sets SS_NOTIFY, so the static reports clicks.
TEST_F(HyperLinkTest, AttachmentTakesTheTextOrTheTargetAndReportsClicks)
{
    const struct {
        const char* text;
        const char* target;
        std::string expected;
    } rows[] = {
        {"", "https://a.example/", "https://a.example/"},
        {"Visit", nullptr, "Visit"},
    };
    for (const auto& row : rows) {
        Attach(row.text, row.target);
        EXPECT_EQ(Text(mLink->m_hWnd), row.expected) << row.text;
        EXPECT_EQ(mLink->GetTarget().Str(), row.expected) << row.text;
        EXPECT_TRUE(mDesktop.Find(mLink->m_hWnd)->style & ui::SS_NOTIFY) << row.text;
        OnDialogThread([&] { mLink.reset(); });
    }
}

TEST_F(HyperLinkTest, HoverUnderlinesAndColoursUntilTheFirstTickOutside)
{
    Attach("Visit", kPageTarget);
    EXPECT_FALSE(Underlined());
    // 0, 0, 238 is the unvisited colour; hovering paints the text red.
    EXPECT_EQ(TextColour(), ui::RGB(0, 0, 238));
    ASSERT_EQ(mInput.MoveTo(OverLink()), "");
    EXPECT_TRUE(mLink->OverControl());
    EXPECT_TRUE(Underlined());
    EXPECT_EQ(TextColour(), ui::RGB(255, 0, 0));
    ui::HCURSOR hand = nullptr;
    // The hand cursor is loaded on the dialog's thread so its handle compares equal to the one the
    // link set.
    OnDialogThread([&] { hand = ui::LoadCursor(nullptr, ui::IDC_HAND); });
    EXPECT_EQ(mDesktop.Records().cursor, hand);
    // Inside, the ticks change nothing.
    mDesktop.RunFor(300);
    EXPECT_TRUE(mLink->OverControl());
    // The cursor leaves without a mouse message to the link.
    mDesktop.SetCursorPos(AwayFromLink());
    mDesktop.RunFor(panel::CHyperLink::kHoverMilliseconds);
    EXPECT_FALSE(mLink->OverControl());
    EXPECT_FALSE(Underlined());
    EXPECT_EQ(TextColour(), ui::RGB(0, 0, 238));
}

TEST_F(HyperLinkTest, UnderlineModesZeroAndOneIgnoreTheHover)
{
    // Modes 0 and 1 fix the underline, off and on, whatever the cursor does.
    for (int mode : {0, 1}) {
        Attach("Visit", kPageTarget);
        OnDialogThread([&] { mLink->SetUnderlineMode(mode); });
        EXPECT_EQ(Underlined(), mode == 1) << mode;
        mInput.MoveTo(OverLink());
        EXPECT_EQ(Underlined(), mode == 1) << mode;
        mDesktop.SetCursorPos(AwayFromLink());
        mDesktop.RunFor(panel::CHyperLink::kHoverMilliseconds);
        EXPECT_EQ(Underlined(), mode == 1) << mode;
        OnDialogThread([&] { mLink.reset(); });
    }
}

TEST_F(HyperLinkTest, TheToolShowsTheTargetAndFollowsIt)
{
    Attach("Visit", kPageTarget);
    EXPECT_EQ(ToolText(), kPageTarget);
    // Changing the target also updates the tooltip's text.
    OnDialogThread([&] { mLink->SetTarget("https://b.example/"); });
    EXPECT_EQ(ToolText(), "https://b.example/");
    EXPECT_EQ(mLink->GetTarget().Str(), "https://b.example/");
}

TEST_F(HyperLinkTest, AClickOpensWebAddressesOnlyAndFallsBackToTheBrowser)
{
    const std::string longTarget = "https://www.example.com/" + std::string(280, 'p');
    // Text of the box shown when a target is not a web address; no shell request is made for those
    // rows.
    const std::string denied = "Unable to open hyperlink:\n\nThe operating system denied\naccess to the specified file.";
    const std::string noApplication =
        "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.";
    using Setup = std::function<void()>;
    const Setup none = [] {};
    const struct {
        const char* what;
        std::string target;
        std::vector<intptr_t> shellResults;
        Setup setup;
        bool shellRecorded;
        std::optional<std::string> run;
        std::optional<std::string> box;
    } rows[] = {
        {"opened", kPageTarget, {42}, none, true, std::nullopt, std::nullopt},
        {"no association", kPageTarget, {31}, none, true, std::nullopt, noApplication},
        {"the browser, cut at the bare placeholder", kPageTarget, {31}, [&] { SetBrowser("x.exe %1"); }, true,
         std::string("x.exe  ") + kPageTarget, std::nullopt},
        {"the browser, cut at the quoted placeholder", kPageTarget, {31}, [&] { SetBrowser("\"x.exe\" \"%1\" -new"); }, true,
         std::string("\"x.exe\"  ") + kPageTarget, std::nullopt},
        {"a file URL", "file://host/share/x", {31}, none, false, std::nullopt, denied},
        {"a path", "C:\\x.exe", {31}, none, false, std::nullopt, denied},
        {"a script", "javascript:x", {31}, none, false, std::nullopt, denied},
        {"a space", "http://a b", {31}, none, false, std::nullopt, denied},
        {"no host", "https://", {31}, none, false, std::nullopt, denied},
        {"a quote", "http://x\"y", {31}, none, false, std::nullopt, denied},
        {"mail", "mailto:a@b", {31}, none, false, std::nullopt, denied},
        {"a command line too long with the target", longTarget, {31},
         [&] { SetBrowser("x.exe " + std::string(240, 'a') + " %1"); }, true, std::nullopt, noApplication},
        {"a class name of 300 characters", kPageTarget, {31},
         [&] { SetClassValue(".htm", win32::REG_SZ, std::string(300, 'h') + '\0'); }, true, std::nullopt, noApplication},
        {"a class name that is not a string", kPageTarget, {31}, [&] { SetClassValue(".htm", win32::REG_DWORD, std::string(4, '\1')); },
         true, std::nullopt, noApplication},
    };
    Attach("Visit", kPageTarget);
    ui::DesktopRecords& records = mDesktop.Records();
    for (const auto& row : rows) {
        row.setup();
        OnDialogThread([&] {
            mLink->SetVisitedState(false);
            mLink->SetTarget(row.target.c_str());
        });
        records.shellRequests.clear();
        records.programRuns.clear();
        records.boxes.clear();
        records.beeps.clear();
        records.shellResults.assign(row.shellResults.begin(), row.shellResults.end());
        // 33 is the result every program run gets.
        records.programRunResults = {33};
        ASSERT_EQ(mInput.Click(mLink->m_hWnd), "") << row.what;
        ASSERT_EQ(records.shellRequests.size(), row.shellRecorded ? 1u : 0u) << row.what;
        if (row.shellRecorded) {
            EXPECT_EQ(records.shellRequests[0].operation, "open") << row.what;
            EXPECT_EQ(records.shellRequests[0].file, row.target) << row.what;
            EXPECT_EQ(records.shellRequests[0].show, ui::SW_SHOW) << row.what;
        }
        ASSERT_EQ(records.programRuns.size(), row.run ? 1u : 0u) << row.what;
        if (row.run) {
            EXPECT_EQ(records.programRuns[0].commandLine, *row.run) << row.what;
        }
        ASSERT_EQ(records.boxes.size(), row.box ? 1u : 0u) << row.what;
        if (row.box) {
            EXPECT_EQ(records.boxes[0].text, *row.box) << row.what;
            EXPECT_EQ(records.boxes[0].caption, "TarroCpl") << row.what;
            EXPECT_EQ(records.boxes[0].type, ui::MB_ICONEXCLAMATION) << row.what;
        }
        // A row counts as opened when it expects no box. Only then is there no beep, and the link
        // turns visited, shown as 85, 26, 139.
        const bool opened = !row.box.has_value();
        EXPECT_EQ(records.beeps, opened ? std::vector<uint32_t>{} : std::vector<uint32_t>{ui::MB_ICONEXCLAMATION}) << row.what;
        EXPECT_EQ(mLink->GetVisitedState(), opened) << row.what;
        if (opened) {
            EXPECT_EQ(TextColour(), ui::RGB(85, 26, 139)) << row.what;
        }
    }
}

TEST_F(HyperLinkTest, AnUnknownCodeGetsItsNumber)
{
    Attach("Visit", kPageTarget);
    // Code 99 has no text of its own, so the box carries its number.
    OnDialogThread([] { panel::CHyperLink::ShowOpenError(99); });
    ASSERT_EQ(mDesktop.Records().boxes.size(), 1u);
    EXPECT_EQ(mDesktop.Records().boxes[0].text, "Unable to open hyperlink:\n\nUnknown Error (99) occurred.");
    EXPECT_EQ(mDesktop.Records().boxes[0].caption, "TarroCpl");
    EXPECT_EQ(panel::CHyperLink::OpenErrorText(26), "A sharing violation occurred. ");
}

TEST_F(HyperLinkTest, TheWindowFitsItsTextByItsAlignment)
{
    ui::SIZE text{};
    // Measures "Visit" in the default GUI font with underline set, the width and height the link
    // must fit to.
    OnDialogThread([&] {
        ui::LOGFONT font;
        ui::GetObject(ui::GetStockObject(ui::DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfUnderline = 1;
        const ui::HFONT underline = ui::CreateFontIndirect(&font);
        const ui::HDC dc = ui::GetDC(mDialog->m_hWnd);
        const ui::HGDIOBJ old = ui::SelectObject(dc, reinterpret_cast<ui::HGDIOBJ>(underline));
        ui::GetTextExtentPoint32(dc, "Visit", -1, &text);
        ui::SelectObject(dc, old);
        ui::ReleaseDC(mDialog->m_hWnd, dc);
        ui::DeleteObject(reinterpret_cast<ui::HGDIOBJ>(underline));
    });
    ASSERT_GT(text.cx, 0);
    const ui::LONG w = text.cx;
    const ui::LONG h = text.cy;
    // The static starts at (10, 10)-(110, 40). For example, with w = 24, SS_CENTER gives a left
    // edge of 10 + 38 = 48 and a right edge of 110 - 38 = 72. SS_CENTERIMAGE centres the height
    // the same way.
    const struct {
        ui::DWORD style;
        ui::RECT expected;
    } rows[] = {
        {ui::SS_LEFT, {10, 10, 10 + w, 10 + h}},
        {ui::SS_CENTER, {10 + (100 - w) / 2, 10, 110 - (100 - w) / 2, 10 + h}},
        {ui::SS_RIGHT, {110 - w, 10, 110, 10 + h}},
        {ui::SS_CENTERIMAGE, {10, 10 + (30 - h) / 2, 10 + w, 40 - (30 - h) / 2}},
    };
    for (const auto& row : rows) {
        Attach("Visit", kPageTarget, row.style);
        EXPECT_EQ(LinkRect(), row.expected) << row.style;
        OnDialogThread([&] { mLink.reset(); });
    }
}

} // namespace
